#include "gtk/app/app_actions.hpp"

#include <memory>
#include <string>

#include "app/actions.hpp"
#include "app/constants.hpp"
#include "app/menu_table.hpp"
#include "gtk/app/app_delegate.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

AppDelegate& delegateOf(gpointer data) { return *static_cast<AppDelegate*>(data); }

template <void (AppDelegate::*command)()>
void runCommand(GSimpleAction*, GVariant*, gpointer delegate) {
  (delegateOf(delegate).*command)();
}

void withWindow(gpointer delegate, void (*f)(GtkWindow*)) {
  if (GtkWindow* window = delegateOf(delegate).window()) f(window);
}

// The menu's edit commands go to the page first: the studio edits audio with
// them unless a text field has the focus. A page that does not cancel the
// "sorvel-menu" event (or fails to answer) gets the engine's text editing.
struct PendingEdit {
  GObjectPtr<WebKitWebView> web;
  const char* command;  // one of the WEBKIT_EDITING_COMMAND_ literals
};

void editPage(gpointer delegate, const char* menuName, const char* command) {
  WebKitWebView* web = delegateOf(delegate).web();
  if (!web) return;
  const std::string script = std::string("!window.dispatchEvent(new CustomEvent('sorvel-menu', ") +
                             "{detail: '" + menuName + "', cancelable: true}))";
  auto pending =
      std::make_unique<PendingEdit>(PendingEdit{GObjectPtr<WebKitWebView>::ref(web), command});
  webkit_web_view_evaluate_javascript(
      web, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const auto edit = reclaim<PendingEdit>(data);
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        const bool taken = value && jsc_value_is_boolean(value.get()) &&
                           jsc_value_to_boolean(value.get()) != FALSE;
        if (!taken) webkit_web_view_execute_editing_command(edit->web.get(), edit->command);
      },
      handOff(std::move(pending)));
}

void showAbout(GtkWindow* window) {
  const std::string name(app::appName);
  gtk_show_about_dialog(window, "program-name", name.c_str(), "logo-icon-name", "sorvel-voiceover",
                        "modal", TRUE, nullptr);
}

constexpr GActionEntry entry(app::ActionName action,
                             void (*activate)(GSimpleAction*, GVariant*, gpointer)) {
  return GActionEntry{action.name(), activate, nullptr, nullptr, nullptr, {}};
}

// Every "app." action of the menu table, with the delegate as user data.
const GActionEntry applicationActions[] = {
    entry(app::action::about,
          [](GSimpleAction*, GVariant*, gpointer d) { withWindow(d, showAbout); }),
    entry(app::action::openWebsite, runCommand<&AppDelegate::openWebsite>),
    // Hiding the application is minimizing its one window on this desktop.
    entry(app::action::hide,
          [](GSimpleAction*, GVariant*, gpointer d) { withWindow(d, gtk_window_minimize); }),
    // Listed and never enabled (see the menu table): nothing to run.
    entry(app::action::hideOthers, nullptr),
    entry(app::action::quit, runCommand<&AppDelegate::quit>),
    entry(app::action::openFolder, runCommand<&AppDelegate::openFolder>),
    entry(app::action::revokeMicrophone, runCommand<&AppDelegate::revokeMicrophone>),
    entry(app::action::reload, runCommand<&AppDelegate::reload>),
    entry(app::action::zoomIn, runCommand<&AppDelegate::zoomIn>),
    entry(app::action::zoomOut, runCommand<&AppDelegate::zoomOut>),
    entry(app::action::zoomReset, runCommand<&AppDelegate::zoomReset>),
};

// Every "win." action of the menu table: the window and the page's editing.
const GActionEntry windowActions[] = {
    entry(app::action::close,
          [](GSimpleAction*, GVariant*, gpointer d) { withWindow(d, gtk_window_close); }),
    entry(app::action::minimize,
          [](GSimpleAction*, GVariant*, gpointer d) { withWindow(d, gtk_window_minimize); }),
    entry(app::action::maximize,
          [](GSimpleAction*, GVariant*, gpointer d) {
            withWindow(d, [](GtkWindow* w) {
              gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
            });
          }),
    entry(app::action::fullscreen,
          [](GSimpleAction*, GVariant*, gpointer d) {
            withWindow(d, [](GtkWindow* w) {
              gtk_window_is_fullscreen(w) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
            });
          }),
    entry(app::action::undo, [](GSimpleAction*, GVariant*,
                                gpointer d) { editPage(d, "undo", WEBKIT_EDITING_COMMAND_UNDO); }),
    entry(app::action::redo, [](GSimpleAction*, GVariant*,
                                gpointer d) { editPage(d, "redo", WEBKIT_EDITING_COMMAND_REDO); }),
    entry(app::action::cut, [](GSimpleAction*, GVariant*,
                               gpointer d) { editPage(d, "cut", WEBKIT_EDITING_COMMAND_CUT); }),
    entry(app::action::copy, [](GSimpleAction*, GVariant*,
                                gpointer d) { editPage(d, "copy", WEBKIT_EDITING_COMMAND_COPY); }),
    entry(app::action::paste,
          [](GSimpleAction*, GVariant*, gpointer d) {
            editPage(d, "paste", WEBKIT_EDITING_COMMAND_PASTE);
          }),
    entry(app::action::selectAll,
          [](GSimpleAction*, GVariant*, gpointer d) {
            editPage(d, "selectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL);
          }),
};

template <std::size_t n>
void removeEntries(GActionMap* map, const GActionEntry (&entries)[n]) {
  for (const auto& e : entries) g_action_map_remove_action(map, e.name);
}

// Items this desktop cannot carry out stay listed, disabled.
void disableUnavailable(GActionMap* map) {
  for (const auto& menu : app::menuTable()) {
    for (const auto& item : menu.items) {
      if (item.isSeparator() || item.available) continue;
      if (GAction* action = g_action_map_lookup_action(map, item.action.name())) {
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), FALSE);
      }
    }
  }
}

}  // namespace

void addApplicationActions(GtkApplication* application, AppDelegate& delegate) {
  GActionMap* map = G_ACTION_MAP(application);
  g_action_map_add_action_entries(map, applicationActions, G_N_ELEMENTS(applicationActions),
                                  &delegate);
  disableUnavailable(map);
}

void addWindowActions(GtkWindow* window, AppDelegate& delegate) {
  g_action_map_add_action_entries(G_ACTION_MAP(window), windowActions, G_N_ELEMENTS(windowActions),
                                  &delegate);
}

void removeApplicationActions(GtkApplication* application) {
  removeEntries(G_ACTION_MAP(application), applicationActions);
}

void removeWindowActions(GtkWindow* window) { removeEntries(G_ACTION_MAP(window), windowActions); }

}  // namespace sorvel::gtk
