#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/work_queue.hpp"
#include "gtk/app/app_config.hpp"
#include "gtk/app/page_zoom.hpp"
#include "gtk/app/settings_store.hpp"
#include "gtk/app/window_state.hpp"
#include "gtk/bridge/app_document.hpp"
#include "gtk/bridge/byte_channel_host.hpp"
#include "gtk/bridge/script_message_handler.hpp"
#include "gtk/content/media_permission.hpp"
#include "gtk/content/scheme_handler.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The one application object: owns the window, the web view and the shell's
// state (settings, menus, zoom) from launch to exit; the menu commands, the
// page's and the desktop's requests arrive at its methods.
class AppDelegate {
 public:
  explicit AppDelegate(AppConfig config);
  // Removes its actions from the application first, so none can reach it afterwards.
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The application's "activate": the first builds the window (menus, web
  // view, window, start page); each later one brings the window to the front.
  void activate(GtkApplication* application);
  // Stores the window's size and maximized state, and a waiting zoom step, now.
  void saveWindowState();

  // The application's own menu commands.
  void reload();
  void openWebsite();
  void openFolder();
  void revokeMicrophone();
  void zoomIn();
  void zoomOut();
  void zoomReset();
  void quit();
  // The web view's page zoom; 1.0 before it exists.
  double currentZoom() const;

  GtkApplication* application() const { return application_; }
  GtkWindow* window() const { return window_.get(); }
  WebKitWebView* web() const { return web_.get(); }
  // The binary save route's end in the app (sessions open, for tests).
  const ByteChannelHost* byteChannel() const { return byteChannel_.get(); }
  // The overlay that holds the page and, on top, the drag bar.
  GtkOverlay* container() const { return container_; }
  GtkWidget* dragBar() const { return dragBar_; }
  GMenuModel* menuModel() const { return G_MENU_MODEL(menuModel_.get()); }
  // Opens addresses with the desktop, for the menus and link clicks as for the bridge.
  bridge::Desktop& desktop() { return *services_.desktop; }
  bridge::UserFolders& userFolders() { return *services_.folders; }

 private:
  // What the web view is made with (launch step 2).
  struct WebViewConfiguration {
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitNetworkSession> session;
    GObjectPtr<WebKitSettings> settings;
    GObjectPtr<WebKitUserContentManager> contentManager;
    GObjectPtr<WebKitWebsitePolicies> policies;
  };

  void buildMenu();
  WebViewConfiguration makeConfiguration();
  void makeWebView(const WebViewConfiguration& configuration);
  void makeWindow();
  GtkWidget* makeDragBar();
  void applyZoom(double zoom);

  AppConfig config_;
  SettingsStore settings_;
  BridgeServiceSet services_;
  // Saves wait on the disk here, never on the main loop.
  std::unique_ptr<bridge::ThreadWorkQueue> disk_;
  bridge::Bridge bridge_;
  SchemeHandler schemeHandler_;
  // What the web process module announced the main frame holds; the bridge,
  // the binary saves, the dialogs and the drops all go by it.
  AppDocument appDocument_;
  std::unique_ptr<ScriptMessageHandler> messageHandler_;
  std::string website_;  // opened by the website items
  GObjectPtr<GMenu> menuModel_;

  GtkApplication* application_ = nullptr;  // outlives the delegate (see Application)
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> web_;
  std::unique_ptr<ByteChannelHost> byteChannel_;
  GtkOverlay* container_ = nullptr;
  GtkWidget* dragBar_ = nullptr;
  std::unique_ptr<PageZoom> zoom_;
  std::unique_ptr<MicrophonePermission> permission_;
  std::unique_ptr<WindowState> windowState_;

  // Closing and quitting ask the page first; while a take is being recorded
  // the user is asked whether to leave. The web view's "close" signal (the
  // page's own window.close()) also lets the window go.
  void askPageToClose(bool quit);
  void pageAnsweredClose(bool asks);
  void pageAgreedToClose();
  bool pageAgreed_ = false;
  bool quitWhenClosed_ = false;
  GObjectPtr<GCancellable> closeQuery_;  // the page is being asked, or the user
  guint closeFallbackTimer_ = 0;         // a page that never answers does not keep the window
};

}  // namespace sorvel::gtk
