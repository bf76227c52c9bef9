#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string_view>

#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The application's own commands behind the menu items.
struct MenuCommands {
  std::function<void()> reload;
  std::function<void()> openWebsite;
  std::function<void()> openFolder;
  std::function<void()> zoomIn;
  std::function<void()> zoomOut;
  std::function<void()> zoomReset;
};

// The six menus as a menu model; hidden items are left out (their shortcuts stay).
GObjectPtr<GMenu> buildMenuModel(std::string_view websiteHost);

// Adds the "app." actions of the menu table (About, hide, quit and the app's own
// commands) and every item's shortcut. `mainWindow` gives the window once it exists.
// An "app.quit" the application already has is kept.
void installApplicationActions(GtkApplication* app, MenuCommands commands,
                               std::function<GtkWindow*()> mainWindow);

// Adds the "win." actions: window handling to `window`, editing to the page in `web`.
void installWindowActions(GtkWindow* window, WebKitWebView* web);

}  // namespace sorvel::gtk
