#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {

// Engine defaults until the navigation and new-window rules are connected here.
void connectNavigationPolicy(AppDelegate&) {}

}  // namespace sorvel::gtk
