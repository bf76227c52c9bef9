#include "gtk/app/app_delegate.hpp"

#include <memory>
#include <string>

#include "app/constants.hpp"
#include "app/website.hpp"
#include "app/window_layout.hpp"
#include "app/zoom.hpp"
#include "bridge/leftover_files.hpp"
#include "bridge/naming.hpp"
#include "gtk/app/app_actions.hpp"
#include "gtk/app/drag_bar.hpp"
#include "gtk/app/menu_bar.hpp"
#include "gtk/content/file_drop.hpp"
#include "gtk/content/navigation.hpp"
#include "gtk/content/panels.hpp"
#include "gtk/support/main_loop_work.hpp"

namespace sorvel::gtk {
namespace {

constexpr const char* websiteKey = "Website";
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
  if (closeFallbackTimer_ != 0) g_source_remove(closeFallbackTimer_);
  if (closeQuery_) {
    g_cancellable_cancel(closeQuery_.get());
    // A loaded page that never answered (blocked in a dialog of its own, or
    // hung) keeps the view alive in the engine's pending call; ending its
    // process ends the call. The window is going anyway. A page still loading
    // answers once it has loaded.
    if (web_ && !webkit_web_view_is_loading(web_.get())) {
      webkit_web_view_terminate_web_process(web_.get());
    }
  }
  closeQuery_.reset();
  if (application_) removeApplicationActions(application_);
  if (window_) removeWindowActions(window_.get());
  // Before the window goes: neither may hear its last signals.
  windowState_.reset();
  permission_.reset();
  zoom_.reset();
  if (dragBar_) dragBarSetZoom(SORVEL_DRAG_BAR(dragBar_), nullptr);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    gtk_window_destroy(window_.get());
  }
}

void AppDelegate::activate(GtkApplication* application) {
  // Another start of the app, or the desktop asking for it: the one window
  // comes back to the front.
  if (window_) {
    gtk_window_present(window_.get());
    return;
  }
  application_ = application;
  // 1. The menus and the application's commands.
  buildMenu();
  // 2. The content scheme, the page's data store and the bridge.
  const WebViewConfiguration configuration = makeConfiguration();
  // 3. The web view with its navigation and UI hooks.
  makeWebView(configuration);
  // 4. The stored zoom, before anything is laid out.
  zoom_ = std::make_unique<PageZoom>(web_.get(), settings_);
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
  website_ = app::websiteFromSetting(settings_.getString(shellSettingsGroup, websiteKey));
  menuModel_ = buildMenuModel(app::httpsHost(website_).value_or(std::string(app::defaultWebsite)));
  addApplicationActions(application_, *this);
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
  enableMediaCapture(c.settings.get(), config_.mockCaptureDevices);

  c.contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string handlerName(app::bridgeHandlerName);
  messageHandler_ = std::make_unique<ScriptMessageHandler>(
      c.contentManager.get(), handlerName.c_str(), appDocument_,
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
  appDocument_.attach(web_.get());
  byteChannel_ =
      std::make_unique<ByteChannelHost>(web_.get(), *services_.folders, appDocument_, *disk_);

  // Links and new windows go to the desktop; the page stays.
  connectNavigationPolicy(web_.get(),
                          [this](const std::string& address) { desktop().openAddress(address); });
  // File inputs and alerts; the window they belong to follows.
  connectPanels(web_.get(), [this] { return appDocument_.takeDialogTicket(); });
  // The microphone after asking once (the answer is kept); every other permission is refused.
  permission_ =
      std::make_unique<MicrophonePermission>(web_.get(), settings_, config_.microphoneAnswer);

  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(web_.get(), &transparent);
  disableMagnification(GTK_WIDGET(web_.get()));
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
  addWindowActions(window_.get(), *this);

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
                  [this] { return appDocument_.shown(); });

  gtk_window_set_child(window_.get(), overlay);
  gtk_window_set_default_size(window_.get(), app::initialContentWidth, app::initialContentHeight);
  windowState_ = std::make_unique<WindowState>(settings_);
  windowState_->attach(window_.get());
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

void AppDelegate::reload() {
  if (web_) webkit_web_view_reload(web_.get());
}

void AppDelegate::revokeMicrophone() {
  if (permission_) permission_->revoke();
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

double AppDelegate::currentZoom() const { return zoom_ ? zoom_->current() : 1.0; }

void AppDelegate::zoomIn() { applyZoom(app::zoomIn(currentZoom())); }

void AppDelegate::zoomOut() { applyZoom(app::zoomOut(currentZoom())); }

void AppDelegate::zoomReset() { applyZoom(app::zoomReset()); }

void AppDelegate::applyZoom(double zoom) {
  if (zoom_) zoom_->set(zoom);
}

void AppDelegate::quit() {
  saveWindowState();
  if (web_ && !pageAgreed_) {
    askPageToClose(true);
  } else if (application_) {
    g_application_quit(G_APPLICATION(application_));
  }
}

void AppDelegate::saveWindowState() {
  if (windowState_) windowState_->save();
  if (zoom_) zoom_->flush();
}

}  // namespace sorvel::gtk
