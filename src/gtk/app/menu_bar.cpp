#include "gtk/app/menu_bar.hpp"

#include <list>
#include <map>
#include <string>
#include <vector>

#include "app/constants.hpp"
#include "app/menu_table.hpp"
#include "app/website.hpp"
#include "bridge/naming.hpp"
#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"
#include "gtk/app/shell_state.hpp"

namespace sorvel::gtk {
namespace {

// Keeps the actions' callbacks alive for as long as the application.
struct ActionHandlers {
  std::list<std::function<void()>> handlers;
};

void runHandler(GSimpleAction*, GVariant*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

// "app.zoomIn" -> "zoomIn"
std::string bareName(std::string_view detailed) {
  return std::string(detailed.substr(detailed.find('.') + 1));
}

void addAction(GActionMap* map, ActionHandlers& store, std::string_view detailedName,
               std::function<void()> handler) {
  auto* fn = &store.handlers.emplace_back(std::move(handler));
  auto action = GObjectPtr<GSimpleAction>::adopt(
      g_simple_action_new(bareName(detailedName).c_str(), nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(runHandler), fn);
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void editPage(WebKitWebView* web, const char* command) {
  webkit_web_view_execute_editing_command(web, command);
}

void showAbout(GtkWindow* window) {
  const std::string name(app::appName);
  gtk_show_about_dialog(window, "program-name", name.c_str(), "logo-icon-name", "sorvel-voiceover",
                        "modal", TRUE, nullptr);
}

}  // namespace

GObjectPtr<GMenu> buildMenuModel(std::string_view websiteHost) {
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const auto& menu : app::menuTable()) {
    auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const auto& item : menu.items) {
      if (item.isSeparator()) {
        flush();
        continue;
      }
      if (item.hidden) continue;
      const std::string title(item.titleIsWebsiteHost ? websiteHost : item.title);
      const std::string action(item.action);
      auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(title.c_str(), action.c_str()));
      g_menu_append_item(section.get(), entry.get());
    }
    flush();
    // The application's menu has no title of its own; it carries the app's name here.
    const std::string label(menu.title.empty() ? app::appName : menu.title);
    g_menu_append_submenu(bar.get(), label.c_str(), G_MENU_MODEL(submenu.get()));
  }
  return bar;
}

namespace {

using Handlers = std::map<std::string, std::function<void()>>;

// Adds the actions of one scope ("app." or "win.") from the table, disabled where
// this desktop cannot carry them out.
void addTableActions(GActionMap* map, std::string_view scope, const Handlers& handlers,
                     ActionHandlers& store) {
  for (const auto& menu : app::menuTable()) {
    for (const auto& item : menu.items) {
      if (item.isSeparator() || !item.action.starts_with(scope)) continue;
      const std::string name(item.action);
      if (g_action_map_lookup_action(map, bareName(name).c_str())) continue;
      const auto found = handlers.find(name);
      if (found == handlers.end() || !found->second) continue;
      addAction(map, store, name, found->second);
      if (!item.available) {
        // Listed for completeness; this desktop offers no way to do it.
        g_simple_action_set_enabled(
            G_SIMPLE_ACTION(g_action_map_lookup_action(map, bareName(name).c_str())), FALSE);
      }
    }
  }
}

ActionHandlers& handlerStore(GObject* owner) {
  auto* store = static_cast<ActionHandlers*>(g_object_get_data(owner, "sorvel-menu-actions"));
  if (!store) {
    store = new ActionHandlers;
    g_object_set_data_full(owner, "sorvel-menu-actions", store,
                           [](gpointer p) { delete static_cast<ActionHandlers*>(p); });
  }
  return *store;
}

}  // namespace

void installApplicationActions(GtkApplication* app, MenuCommands commands,
                               std::function<GtkWindow*()> mainWindow) {
  auto withWindow = [mainWindow](void (*f)(GtkWindow*)) {
    return [mainWindow, f] {
      if (GtkWindow* window = mainWindow ? mainWindow() : nullptr) f(window);
    };
  };
  const Handlers handlers = {
      {"app.about", withWindow(showAbout)},
      {"app.openWebsite", commands.openWebsite},
      // Hiding the application is minimizing its one window on this desktop.
      {"app.hide", withWindow(gtk_window_minimize)},
      {"app.hideOthers", [] {}},
      {"app.quit", [app] { g_application_quit(G_APPLICATION(app)); }},
      {"app.openFolder", commands.openFolder},
      {"app.reload", commands.reload},
      {"app.zoomIn", commands.zoomIn},
      {"app.zoomOut", commands.zoomOut},
      {"app.zoomReset", commands.zoomReset},
  };
  addTableActions(G_ACTION_MAP(app), "app.", handlers, handlerStore(G_OBJECT(app)));

  std::map<std::string, std::vector<std::string>> accels;
  for (const auto& menu : app::menuTable()) {
    for (const auto& item : menu.items) {
      if (const auto accel = app::acceleratorFor(item); !accel.empty()) {
        accels[std::string(item.action)].push_back(accel);
      }
    }
  }
  for (const auto& [name, list] : accels) {
    std::vector<const char*> raw;
    for (const auto& accel : list) raw.push_back(accel.c_str());
    raw.push_back(nullptr);
    gtk_application_set_accels_for_action(app, name.c_str(), raw.data());
  }
}

void installWindowActions(GtkWindow* window, WebKitWebView* web) {
  GActionMap* map = nullptr;
  if (GTK_IS_APPLICATION_WINDOW(window)) {
    map = G_ACTION_MAP(window);
  } else {
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    gtk_widget_insert_action_group(GTK_WIDGET(window), "win", G_ACTION_GROUP(group.get()));
    map = G_ACTION_MAP(group.get());
  }
  const Handlers handlers = {
      {"win.close", [window] { gtk_window_close(window); }},
      {"win.minimize", [window] { gtk_window_minimize(window); }},
      {"win.maximize",
       [window] {
         if (gtk_window_is_maximized(window)) {
           gtk_window_unmaximize(window);
         } else {
           gtk_window_maximize(window);
         }
       }},
      {"win.fullscreen",
       [window] {
         if (gtk_window_is_fullscreen(window)) {
           gtk_window_unfullscreen(window);
         } else {
           gtk_window_fullscreen(window);
         }
       }},
      {"win.undo", [web] { editPage(web, WEBKIT_EDITING_COMMAND_UNDO); }},
      {"win.redo", [web] { editPage(web, WEBKIT_EDITING_COMMAND_REDO); }},
      {"win.cut", [web] { editPage(web, WEBKIT_EDITING_COMMAND_CUT); }},
      {"win.copy", [web] { editPage(web, WEBKIT_EDITING_COMMAND_COPY); }},
      {"win.paste", [web] { editPage(web, WEBKIT_EDITING_COMMAND_PASTE); }},
      {"win.selectAll", [web] { editPage(web, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
  };
  addTableActions(map, "win.", handlers, handlerStore(G_OBJECT(window)));
}

namespace {

// The zoom exists once the web view does.
void withZoom(AppDelegate& app, void (PageZoom::*command)()) {
  if (auto& zoom = shellState(app).zoom) ((*zoom).*command)();
}

}  // namespace

// Launch step: the menus and the application's actions.
void buildMenu(AppDelegate& app) {
  ShellState& state = shellState(app);
  state.website = app::websiteFromSetting(app.settings().getString(shellSettingsGroup, "Website"));
  state.menuModel =
      buildMenuModel(app::httpsHost(state.website).value_or(std::string(app::defaultWebsite)));
  AppDelegate* d = &app;
  // The web view and the window come later in the launch; commands find them then.
  installApplicationActions(
      app.application(),
      MenuCommands{
          .reload = [d] { webkit_web_view_reload(d->web()); },
          .openWebsite = [d] { d->desktop().openAddress(shellState(*d).website); },
          .openFolder =
              [d] {
                const auto folder = bridge::outDir(d->userFolders());
                GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
                if (uri) d->desktop().openAddress(uri.get());
              },
          .zoomIn = [d] { withZoom(*d, &PageZoom::zoomIn); },
          .zoomOut = [d] { withZoom(*d, &PageZoom::zoomOut); },
          .zoomReset = [d] { withZoom(*d, &PageZoom::zoomReset); },
      },
      [d] { return d->window(); });
}

}  // namespace sorvel::gtk
