#include "gtk/app/app_delegate.hpp"

#include <memory>
#include <string>

#include "app/actions.hpp"
#include "app/constants.hpp"
#include "app/menu_table.hpp"
#include "app/website.hpp"
#include "app/window_layout.hpp"
#include "app/zoom.hpp"
#include "bridge/leftover_files.hpp"
#include "bridge/naming.hpp"
#include "gtk/app/drag_bar.hpp"
#include "gtk/app/menu_bar.hpp"
#include "gtk/content/file_drop.hpp"
#include "gtk/content/media_permission.hpp"
#include "gtk/content/navigation.hpp"
#include "gtk/content/panels.hpp"
#include "gtk/support/main_loop_work.hpp"

namespace sorvel::gtk {
namespace {

// Settings group of the shell's own settings (zoom, website).
constexpr const char* shellGroup = "Sorvel Voiceover";
constexpr const char* websiteKey = "Website";
constexpr const char* widthKey = "width";
constexpr const char* heightKey = "height";
constexpr const char* maximizedKey = "maximized";
// A resize drag changes the size many times a second; it is written once it settles.
constexpr guint windowStateDelayMs = 400;
// How long a page may take to answer whether it may be closed.
constexpr guint closeFallbackSeconds = 5;
// Saves waiting for the disk at once; beyond them a flood is refused with an error.
constexpr std::size_t diskQueueCapacity = 16;

// The studio saves through the bridge only: whatever the engine would
// download (a link with "download", an attachment, a type it cannot show),
// from any frame, is cancelled before it has a file to write to.
void refuseDownloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started",
                   G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                     webkit_download_set_allow_overwrite(download, FALSE);
                     g_signal_connect(download, "decide-destination",
                                      G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) {
                                        webkit_download_cancel(d);
                                        return TRUE;
                                      }),
                                      nullptr);
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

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
  auto* pending = new PendingEdit{GObjectPtr<WebKitWebView>::ref(web), command};
  webkit_web_view_evaluate_javascript(
      web, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingEdit> edit(static_cast<PendingEdit*>(data));
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        const bool taken = value && jsc_value_is_boolean(value.get()) &&
                           jsc_value_to_boolean(value.get()) != FALSE;
        if (!taken) webkit_web_view_execute_editing_command(edit->web.get(), edit->command);
      },
      pending);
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

// The view brings its own pinch-to-zoom gesture; the page is not magnified.
void disableMagnification(GtkWidget* view) {
  auto controllers = GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(view));
  const guint count = g_list_model_get_n_items(controllers.get());
  for (guint i = 0; i < count; ++i) {
    auto controller = GObjectPtr<GObject>::adopt(
        static_cast<GObject*>(g_list_model_get_item(controllers.get(), i)));
    if (GTK_IS_GESTURE_ZOOM(controller.get())) {
      gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(controller.get()),
                                                 GTK_PHASE_NONE);
    }
  }
}

}  // namespace

AppDelegate::AppDelegate(AppConfig config)
    : config_(std::move(config)),
      settings_(config_.settingsFile),
      services_(config_.makeServices ? config_.makeServices() : makeProductionServices()),
      disk_(makeMainLoopWorkQueue(diskQueueCapacity)),
      bridge_(services_.view(), *disk_),
      schemeHandler_(config_.webRoot) {}

AppDelegate::~AppDelegate() {
  forgetPermissionSettings();
  if (windowStateTimer_ != 0) g_source_remove(windowStateTimer_);
  if (closeFallbackTimer_ != 0) g_source_remove(closeFallbackTimer_);
  if (closeQuery_) g_cancellable_cancel(closeQuery_.get());
  closeQuery_.reset();
  removeActions();
  if (dragBar_) dragBarSetZoom(SORVEL_DRAG_BAR(dragBar_), nullptr);
  if (window_) {
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()))) {
      g_signal_handlers_disconnect_by_data(surface, this);
    }
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    gtk_window_destroy(window_.get());
  }
}

void AppDelegate::applicationDidFinishLaunching(GtkApplication* application) {
  application_ = application;
  // 1. The menus and the application's commands.
  buildMenu();
  // 2. The content scheme, the page's data store and the bridge.
  const WebViewConfiguration configuration = makeConfiguration();
  // 3. The web view with its navigation and UI hooks.
  makeWebView(configuration);
  // 4. The stored zoom, before anything is laid out.
  restoreZoom();
  // 5. The window: the page with the drag bar on top.
  makeWindow();
  // 6. The start page.
  webkit_web_view_load_uri(web_.get(), config_.startURL.c_str());
  // 7. Activation.
  gtk_window_present(window_.get());
  // What a save killed on the way left in the voice-over folder, cleared off the main loop.
  disk_->submit([folder = bridge::voiceOverFolder(userFolders())] {
    bridge::removeLeftovers(folder);
    return bridge::WorkQueue::Continuation();
  });
}

void AppDelegate::buildMenu() {
  website_ = app::websiteFromSetting(settings_.getString(shellGroup, websiteKey));
  menuModel_ = buildMenuModel(app::httpsHost(website_).value_or(std::string(app::defaultWebsite)));
  GActionMap* map = G_ACTION_MAP(application_);
  g_action_map_add_action_entries(map, applicationActions, G_N_ELEMENTS(applicationActions), this);
  disableUnavailable(map);
  setMenuAccelerators(application_);
}

AppDelegate::WebViewConfiguration AppDelegate::makeConfiguration() {
  WebViewConfiguration c;
  c.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_set_web_process_extensions_directory(c.context.get(),
                                                          config_.webExtensionsFolder.c_str());
  const std::string scheme(app::contentScheme);
  schemeHandler_.registerOn(c.context.get(), scheme.c_str());

  c.session = GObjectPtr<WebKitNetworkSession>::adopt(
      webkit_network_session_new(config_.dataFolder.c_str(), config_.cacheFolder.c_str()));
  refuseDownloads(c.session.get());

  c.settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_media_playback_requires_user_gesture(c.settings.get(), FALSE);
  // Media elements are held to the site policy as well, which by default lets
  // only muted media start without a gesture.
  c.policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  // The studio records from the microphone.
  enableMediaCapture(c.settings.get(), mockCaptureDevicesForRun());

  c.contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string handlerName(app::bridgeHandlerName);
  messageHandler_ =
      std::make_unique<ScriptMessageHandler>(c.contentManager.get(), handlerName.c_str(),
                                             [this](bridge::Value body, bridge::ReplyFn reply) {
                                               bridge_.handle(std::move(body), std::move(reply));
                                             });
  return c;
}

void AppDelegate::makeWebView(const WebViewConfiguration& c) {
  auto* view = static_cast<WebKitWebView*>(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", c.context.get(), "network-session",
                   c.session.get(), "user-content-manager", c.contentManager.get(), "settings",
                   c.settings.get(), "website-policies", c.policies.get(), nullptr));
  web_ = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_object_ref_sink(view)));
  messageHandler_->setWebView(web_.get());
  byteChannel_ = std::make_unique<ByteChannelHost>(
      web_.get(), *services_.folders, [this] { return messageHandler_->showsAppDocument(); },
      *disk_);

  // Links and new windows go to the desktop; the page stays.
  connectNavigationPolicy(web_.get(),
                          [this](const std::string& address) { desktop().openAddress(address); });
  // File inputs and alerts; the window they belong to follows.
  connectPanels(web_.get(), [this] { return messageHandler_->takeDialogTicket(); });
  // The microphone after asking once (the answer is kept); every other permission is refused.
  installPermissionHandler(web_.get(), settings_);

  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(web_.get(), &transparent);
  disableMagnification(GTK_WIDGET(web_.get()));
}

void AppDelegate::restoreZoom() {
  const auto stored = settings_.getString(shellGroup, std::string(zoomKey));
  webkit_web_view_set_zoom_level(web_.get(), app::restoredZoom(app::parseStoredZoom(stored)));
}

void AppDelegate::makeWindow() {
  GtkWidget* window = gtk_application_window_new(application_);
  window_ = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(window));
  const std::string title(app::appName);
  gtk_window_set_title(window_.get(), title.c_str());
  // The page reaches the top edge: an empty title bar takes the place of the
  // system's, so the window draws no title of its own.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(titlebar, FALSE);
  gtk_window_set_titlebar(window_.get(), titlebar);
  gtk_widget_add_css_class(window, "sorvel-main-window");
  g_action_map_add_action_entries(G_ACTION_MAP(window), windowActions, G_N_ELEMENTS(windowActions),
                                  this);

  GtkWidget* overlay = gtk_overlay_new();
  container_ = GTK_OVERLAY(overlay);
  gtk_widget_set_size_request(overlay, app::minimumWidth, app::minimumHeight);
  gtk_widget_set_hexpand(GTK_WIDGET(web_.get()), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(web_.get()), TRUE);
  gtk_overlay_set_child(container_, GTK_WIDGET(web_.get()));

  dragBar_ = makeDragBar();
  gtk_overlay_add_overlay(container_, dragBar_);
  // Files dropped anywhere on the window, the strip included, go to the page.
  installFileDrop(overlay, web_.get(), schemeHandler_.droppedFiles(),
                  [this] { return messageHandler_->showsAppDocument(); });

  gtk_window_set_child(window_.get(), overlay);
  gtk_window_set_default_size(window_.get(), app::initialContentWidth, app::initialContentHeight);
  restoreWindowState();
  watchWindowState();
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                     AppDelegate& delegate = delegateOf(self);
                     delegate.saveWindowState();
                     if (delegate.pageAgreed_ || !delegate.web_) return FALSE;
                     delegate.askPageToClose(false);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(web_.get(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     delegateOf(self).pageAgreedToClose();
                   }),
                   this);
}

void AppDelegate::askPageToClose(bool quit) {
  quitWhenClosed_ = quitWhenClosed_ || quit;
  if (closeQuery_) return;  // already asked; its answer decides
  // The engine's own try-close gives the page 50 ms and then closes whatever
  // it would have said, so a page busy recording would lose its take without
  // a question. The page is asked here instead, with no clock: it cancels the
  // event while a take is being recorded.
  closeQuery_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  webkit_web_view_evaluate_javascript(
      web_.get(), "!window.dispatchEvent(new CustomEvent('sorvel-close', { cancelable: true }))",
      -1, nullptr, nullptr, closeQuery_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GErrorPtr error;
        auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, OutError(error)));
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        const bool asks =
            value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
        delegateOf(self).pageAnsweredClose(asks);
      },
      this);
  // A hung page answers neither way; unless a leave question is open (the
  // user may choose to stay), the window goes anyway.
  if (closeFallbackTimer_ != 0) g_source_remove(closeFallbackTimer_);
  closeFallbackTimer_ = g_timeout_add_seconds(
      closeFallbackSeconds,
      +[](gpointer self) -> gboolean {
        AppDelegate& delegate = delegateOf(self);
        delegate.closeFallbackTimer_ = 0;
        if (!askingBeforeLeaving()) delegate.pageAgreedToClose();
        return G_SOURCE_REMOVE;
      },
      this);
}

void AppDelegate::pageAnsweredClose(bool asks) {
  if (closeFallbackTimer_ != 0) g_source_remove(closeFallbackTimer_);
  closeFallbackTimer_ = 0;
  if (!asks) {
    closeQuery_.reset();
    pageAgreedToClose();
    return;
  }
  askToLeaveRecording(window_.get(),
                      [this, query = GObjectPtr<GCancellable>::ref(closeQuery_.get())](bool leave) {
                        // A cancelled query: the delegate is gone, so `this` may not be touched.
                        if (g_cancellable_is_cancelled(query.get())) return;
                        closeQuery_.reset();
                        if (leave) {
                          pageAgreedToClose();
                        } else {
                          quitWhenClosed_ = false;
                        }
                      });
}

void AppDelegate::pageAgreedToClose() {
  if (closeFallbackTimer_ != 0) g_source_remove(closeFallbackTimer_);
  closeFallbackTimer_ = 0;
  pageAgreed_ = true;
  if (quitWhenClosed_ && application_) {
    g_application_quit(G_APPLICATION(application_));
  } else if (window_) {
    gtk_window_close(window_.get());
  }
}

GtkWidget* AppDelegate::makeDragBar() {
  GtkWidget* bar = dragBarNew();
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
  gtk_widget_set_size_request(bar, -1, app::dragBarHeight);
  // Cleared again before the delegate goes away.
  dragBarSetZoom(SORVEL_DRAG_BAR(bar), [this] { return currentZoom(); });
  GtkWidget* menuBar = gtk_popover_menu_bar_new_from_model(menuModel());
  gtk_widget_set_margin_end(menuBar, 8);
  dragBarSetEndWidget(SORVEL_DRAG_BAR(bar), menuBar);
  return bar;
}

void AppDelegate::removeActions() {
  if (application_) removeEntries(G_ACTION_MAP(application_), applicationActions);
  if (window_) removeEntries(G_ACTION_MAP(window_.get()), windowActions);
}

void AppDelegate::reload() {
  if (web_) webkit_web_view_reload(web_.get());
}

void AppDelegate::revokeMicrophone() {
  revokeMicrophonePermission();
  // The page closes its open input, so the level meter stops listening now.
  if (web_) {
    webkit_web_view_evaluate_javascript(
        web_.get(), "window.dispatchEvent(new CustomEvent('sorvel-microphone-revoked'))", -1,
        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void AppDelegate::openWebsite() { desktop().openAddress(website_); }

void AppDelegate::openFolder() {
  const auto folder = bridge::outDir(userFolders());
  GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (uri) desktop().openAddress(uri.get());
}

double AppDelegate::currentZoom() const {
  return web_ ? webkit_web_view_get_zoom_level(web_.get()) : 1.0;
}

void AppDelegate::zoomIn() { applyZoom(app::zoomIn(currentZoom())); }

void AppDelegate::zoomOut() { applyZoom(app::zoomOut(currentZoom())); }

void AppDelegate::zoomReset() { applyZoom(app::zoomReset()); }

void AppDelegate::applyZoom(double zoom) {
  if (!web_) return;
  webkit_web_view_set_zoom_level(web_.get(), zoom);
  settings_.set(shellGroup, {{zoomKey, zoom}});
}

void AppDelegate::quit() {
  saveWindowState();
  if (web_ && !pageAgreed_) {
    askPageToClose(true);
  } else if (application_) {
    g_application_quit(G_APPLICATION(application_));
  }
}

void AppDelegate::restoreWindowState() {
  const std::string windowGroup(app::windowStateKey);
  const auto width = settings_.getInt(windowGroup, widthKey);
  const auto height = settings_.getInt(windowGroup, heightKey);
  if (width && height && *width > 0 && *height > 0) {
    gtk_window_set_default_size(window_.get(), *width, *height);
  }
  if (settings_.getBool(windowGroup, maximizedKey).value_or(false)) {
    gtk_window_maximize(window_.get());
  }
  storedFrame_ = WindowFrame{};
  gtk_window_get_default_size(window_.get(), &storedFrame_.width, &storedFrame_.height);
  storedFrame_.maximized = settings_.getBool(windowGroup, maximizedKey).value_or(false);
}

void AppDelegate::watchWindowState() {
  // Stored whenever it changes, so a crash or a kill keeps the last frame. The
  // toolkit follows a resize by the user without notifying the default size, so
  // the surface's own size and state are watched too.
  auto changed =
      +[](GObject*, GParamSpec*, gpointer self) { delegateOf(self).scheduleWindowStateSave(); };
  for (const char* property :
       {"notify::default-width", "notify::default-height", "notify::maximized"}) {
    g_signal_connect(window_.get(), property, G_CALLBACK(changed), this);
  }
  auto watchSurface = +[](GtkWidget* window, gpointer self) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    for (const char* property : {"notify::width", "notify::height", "notify::state"}) {
      g_signal_connect(surface, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer delegate) {
                         delegateOf(delegate).scheduleWindowStateSave();
                       }),
                       self);
    }
  };
  g_signal_connect(window_.get(), "realize", G_CALLBACK(watchSurface), this);
}

void AppDelegate::scheduleWindowStateSave() {
  if (windowStateTimer_ != 0) g_source_remove(windowStateTimer_);
  windowStateTimer_ = g_timeout_add(
      windowStateDelayMs,
      +[](gpointer self) -> gboolean {
        auto& delegate = delegateOf(self);
        delegate.windowStateTimer_ = 0;
        // Showing the window at its restored frame is no change worth a write.
        if (delegate.currentFrame() != delegate.storedFrame_) delegate.saveWindowState();
        return G_SOURCE_REMOVE;
      },
      this);
}

void AppDelegate::saveWindowState() {
  if (windowStateTimer_ != 0) {
    g_source_remove(windowStateTimer_);
    windowStateTimer_ = 0;
  }
  if (!window_) return;
  const std::string windowGroup(app::windowStateKey);
  const WindowFrame frame = currentFrame();
  if (frame.width > 0 && frame.height > 0) {
    settings_.set(
        windowGroup,
        {{widthKey, frame.width}, {heightKey, frame.height}, {maximizedKey, frame.maximized}});
  } else {
    settings_.set(windowGroup, {{maximizedKey, frame.maximized}});
  }
  storedFrame_ = frame;
}

AppDelegate::WindowFrame AppDelegate::currentFrame() const {
  WindowFrame frame;
  if (!window_) return frame;
  // The default size follows the user's resizing but not maximizing, so a
  // maximized window comes back maximized over its earlier size.
  gtk_window_get_default_size(window_.get(), &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window_.get()) != FALSE;
  return frame;
}

void AppDelegate::handleReopen() {
  if (window_) gtk_window_present(window_.get());
}

}  // namespace sorvel::gtk
