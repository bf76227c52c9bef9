#pragma once

#include <gtk/gtk.h>

#include <functional>

G_BEGIN_DECLS
#define SORVEL_TYPE_DRAG_BAR (sorvel_drag_bar_get_type())
G_DECLARE_FINAL_TYPE(SorvelDragBar, sorvel_drag_bar, SORVEL, DRAG_BAR, GtkWidget)
G_END_DECLS

namespace sorvel::gtk {

// `DragBar`: the invisible strip over the top of the window that acts as its title
// bar. It claims only points outside the pass-through band, so GTK's picking hands
// band points (and everything below the strip) to the web view underneath. It holds
// the window controls on its left and, optionally, the menu bar on its right.
GtkWidget* dragBarNew();

// Where the strip learns the current page zoom; without it the zoom counts as 1.0.
void dragBarSetZoom(SorvelDragBar* bar, std::function<double()> zoom);

// Places a widget (the menu bar) at the strip's right end.
void dragBarSetEndWidget(SorvelDragBar* bar, GtkWidget* widget);

// The strip's own answer for a point in its coordinates.
bool dragBarClaims(SorvelDragBar* bar, double x, double y);

}  // namespace sorvel::gtk
