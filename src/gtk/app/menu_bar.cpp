#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {

// The menus come with the shell; "app.quit" is added by the application itself.
void buildMenu(AppDelegate&) {}

}  // namespace sorvel::gtk
