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

// Adds the "app." and "win." actions of the menu table and their shortcuts. Standard
// actions go where this desktop puts them: About, hide and quit to the application,
// window handling to `window`, editing to the page in `web`.
void installMenuActions(GtkApplication* app, GtkWindow* window, WebKitWebView* web,
                        MenuCommands commands);

}  // namespace sorvel::gtk
