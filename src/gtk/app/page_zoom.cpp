#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {

// Zoom 1.0 until the stored zoom is restored here.
void restoreZoom(AppDelegate&) {}

}  // namespace sorvel::gtk
