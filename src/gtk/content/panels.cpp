#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {

// Engine defaults until the file chooser and alert panels are connected here.
void connectPanels(AppDelegate&) {}

}  // namespace sorvel::gtk
