#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The six menus as a menu model; hidden items are left out (their shortcuts stay).
GObjectPtr<GMenu> buildMenuModel(std::string_view websiteHost);

// Every menu item's shortcut, hidden items' included.
void setMenuAccelerators(GtkApplication* app);

}  // namespace sorvel::gtk
