#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace sorvel::test {

unsigned long x11WindowOf(GtkWindow* window) {
  return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

}  // namespace sorvel::test
