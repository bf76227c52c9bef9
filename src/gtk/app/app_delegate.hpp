#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string_view>

#include "app/constants.hpp"
#include "bridge/bridge.hpp"
#include "gtk/app/app_config.hpp"
#include "gtk/app/settings_store.hpp"
#include "gtk/bridge/byte_channel_host.hpp"
#include "gtk/bridge/script_message_handler.hpp"
#include "gtk/content/scheme_handler.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The one application object: owns the window and the web view from launch to
// exit; the page's and the desktop's requests arrive at its methods.
class AppDelegate {
 public:
  static constexpr std::string_view zoomKey = app::zoomKey;

  explicit AppDelegate(AppConfig config);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The launch assembly; runs once, when the application is first activated.
  void applicationDidFinishLaunching(GtkApplication* application);
  // Another start of the app, or the desktop asking for it: the window comes
  // back to the front and becomes active.
  void handleReopen();
  // Stores the window's size and maximized state.
  void saveWindowState();

  GtkApplication* application() const { return application_; }
  GtkWindow* window() const { return window_.get(); }
  WebKitWebView* web() const { return web_.get(); }
  // The binary save route's end in the app (sessions open, for tests).
  const ByteChannelHost* byteChannel() const { return byteChannel_.get(); }
  // The overlay that holds the page and, on top, the drag strip.
  GtkOverlay* container() const { return container_; }
  GtkWidget* dragStrip() const { return dragStrip_; }
  SettingsStore& settings() { return settings_; }
  // Opens addresses with the desktop, for the menus and link clicks as for the bridge.
  bridge::Desktop& desktop() { return *services_.desktop; }
  bridge::UserFolders& userFolders() { return *services_.folders; }
  const AppConfig& config() const { return config_; }

 private:
  void makeWebView();
  void makeWindow();
  void restoreWindowState();

  AppConfig config_;
  SettingsStore settings_;
  BridgeServiceSet services_;
  bridge::Bridge bridge_;
  SchemeHandler schemeHandler_;
  std::unique_ptr<ScriptMessageHandler> messageHandler_;

  GtkApplication* application_ = nullptr;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> web_;
  std::unique_ptr<ByteChannelHost> byteChannel_;
  GtkOverlay* container_ = nullptr;
  GtkWidget* dragStrip_ = nullptr;
};

}  // namespace sorvel::gtk
