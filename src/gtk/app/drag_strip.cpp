#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"

namespace sorvel::gtk {

// An empty slot: takes no input, so clicks reach the page beneath.
GtkWidget* makeDragStrip(AppDelegate&) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_can_target(strip, FALSE);
  return strip;
}

}  // namespace sorvel::gtk
