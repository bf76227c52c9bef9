#include "gtk/app/app_delegate.hpp"
#include "gtk/app/drag_bar.hpp"
#include "gtk/app/launch_hooks.hpp"
#include "gtk/app/menu_bar.hpp"
#include "gtk/app/shell_state.hpp"

namespace sorvel::gtk {

// Launch step, with the window: the strip with the window's buttons and the menus.
GtkWidget* makeDragStrip(AppDelegate& app) {
  // The window exists now, so its own actions (close, minimize, edit...) can be added.
  installWindowActions(app.window(), app.web());

  GtkWidget* bar = dragBarNew();
  // The strip keeps no reference to the web view: without it the zoom counts as 1.0.
  auto* weakWeb = g_new0(GWeakRef, 1);
  g_weak_ref_init(weakWeb, app.web());
  dragBarSetZoom(SORVEL_DRAG_BAR(bar), [weakWeb] {
    auto view =
        GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(weakWeb)));
    return view ? webkit_web_view_get_zoom_level(view.get()) : 1.0;
  });
  g_object_set_data_full(G_OBJECT(bar), "sorvel-weak-web", weakWeb, [](gpointer p) {
    g_weak_ref_clear(static_cast<GWeakRef*>(p));
    g_free(p);
  });

  if (GMenu* model = shellState(app).menuModel.get()) {
    GtkWidget* menuBar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model));
    gtk_widget_set_margin_end(menuBar, 8);
    dragBarSetEndWidget(SORVEL_DRAG_BAR(bar), menuBar);
  }
  return bar;
}

}  // namespace sorvel::gtk
