/*
 * Holds the fixture's direct X11 calls: one reads a window's id from its GDK surface, so the
 * window must be realized, the other looks for a window manager over a connection of its own.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace sorvel::test {

unsigned long x11WindowOf(GtkWindow* window) {
  return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

bool windowManagerRunning() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Requires exactly one value of type window; a missing property leaves the type None.
  const bool set =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return set;
}

}  // namespace sorvel::test
