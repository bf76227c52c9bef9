#include "gtk/app/app_delegate.hpp"

#include <string>

#include "app/window_layout.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {
namespace {

constexpr const char* windowGroup = "SorvelVoiceoverMain";
constexpr const char* widthKey = "width";
constexpr const char* heightKey = "height";
constexpr const char* maximizedKey = "maximized";
// The web process module that keeps other frames away from the bridge.
constexpr const char* frameGuardModule = "libsorvel-frame-guard.so";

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
      bridge_(services_.view()),
      schemeHandler_(config_.webRoot) {}

AppDelegate::~AppDelegate() {
  if (window_) gtk_window_destroy(window_.get());
}

void AppDelegate::applicationDidFinishLaunching(GtkApplication* application) {
  application_ = application;
  buildMenu(*this);
  makeWebView();
  connectNavigationPolicy(*this);
  connectPanels(*this);
  connectPermissionRequests(*this);
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(web_.get(), &transparent);
  disableMagnification(GTK_WIDGET(web_.get()));
  restoreZoom(*this);
  makeWindow();
  restoreWindowState();
  gtk_window_present(window_.get());
  webkit_web_view_load_uri(web_.get(), config_.startURL.c_str());
}

void AppDelegate::makeWebView() {
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_set_web_process_extensions_directory(context.get(),
                                                          config_.webExtensionsFolder.c_str());
  const std::string scheme(app::contentScheme);
  schemeHandler_.registerOn(context.get(), scheme.c_str());

  auto session = GObjectPtr<WebKitNetworkSession>::adopt(
      webkit_network_session_new(config_.dataFolder.c_str(), config_.cacheFolder.c_str()));

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  // Media elements are held to the site policy as well, which by default lets
  // only muted media start without a gesture.
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  auto contentManager =
      GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string handlerName(app::bridgeHandlerName);
  messageHandler_ = std::make_unique<ScriptMessageHandler>(
      contentManager.get(), handlerName.c_str(),
      [this](const bridge::Value& body, bridge::ReplyFn reply) {
        bridge_.handle(body, std::move(reply));
      });

  auto* view = static_cast<WebKitWebView*>(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session",
                   session.get(), "user-content-manager", contentManager.get(), "settings",
                   settings.get(), "website-policies", policies.get(), nullptr));
  web_ = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_object_ref_sink(view)));
  const std::string guard = config_.webExtensionsFolder + "/" + frameGuardModule;
  messageHandler_->setWebView(web_.get(),
                              g_file_test(guard.c_str(), G_FILE_TEST_IS_REGULAR) != FALSE);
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

  GtkWidget* overlay = gtk_overlay_new();
  container_ = GTK_OVERLAY(overlay);
  gtk_widget_set_size_request(overlay, app::minimumWidth, app::minimumHeight);
  gtk_widget_set_hexpand(GTK_WIDGET(web_.get()), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(web_.get()), TRUE);
  gtk_overlay_set_child(container_, GTK_WIDGET(web_.get()));

  dragStrip_ = makeDragStrip(*this);
  gtk_widget_set_valign(dragStrip_, GTK_ALIGN_START);
  gtk_widget_set_halign(dragStrip_, GTK_ALIGN_FILL);
  gtk_widget_set_size_request(dragStrip_, -1, app::dragStripHeight);
  gtk_overlay_add_overlay(container_, dragStrip_);

  gtk_window_set_child(window_.get(), overlay);
  gtk_window_set_default_size(window_.get(), app::initialContentWidth, app::initialContentHeight);
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                     static_cast<AppDelegate*>(self)->saveWindowState();
                     return FALSE;
                   }),
                   this);
}

void AppDelegate::restoreWindowState() {
  const auto width = settings_.getInt(windowGroup, widthKey);
  const auto height = settings_.getInt(windowGroup, heightKey);
  if (width && height && *width > 0 && *height > 0) {
    gtk_window_set_default_size(window_.get(), *width, *height);
  }
  if (settings_.getBool(windowGroup, maximizedKey).value_or(false)) {
    gtk_window_maximize(window_.get());
  }
}

void AppDelegate::saveWindowState() {
  if (!window_) return;
  int width = 0;
  int height = 0;
  // The default size follows the user's resizing but not maximizing, so a
  // maximized window comes back maximized over its earlier size.
  gtk_window_get_default_size(window_.get(), &width, &height);
  if (width > 0 && height > 0) {
    settings_.setInt(windowGroup, widthKey, width);
    settings_.setInt(windowGroup, heightKey, height);
  }
  settings_.setBool(windowGroup, maximizedKey, gtk_window_is_maximized(window_.get()) != FALSE);
}

void AppDelegate::handleReopen() {
  if (window_) gtk_window_present(window_.get());
}

}  // namespace sorvel::gtk
