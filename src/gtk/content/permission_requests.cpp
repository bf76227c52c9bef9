#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {

// Engine defaults (requests are denied) until the page's permissions are answered here.
void connectPermissionRequests(AppDelegate&) {}

}  // namespace sorvel::gtk
