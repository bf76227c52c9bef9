#include "gtk/app/drag_bar.hpp"

#include <new>

#include "app/drag_bar.hpp"
#include "support/gobject_ptr.hpp"

struct _SorvelDragBar {
  GtkWidget parent_instance;
  std::function<double()>* zoom;
  GtkWidget* controls;
  GtkWidget* endWidget;
  GtkGesture* click;
  GtkGesture* drag;
  int pressCount;
};

G_DEFINE_FINAL_TYPE(SorvelDragBar, sorvel_drag_bar, GTK_TYPE_WIDGET)

namespace sorvel::gtk {
namespace {

double currentZoom(SorvelDragBar* bar) { return (bar->zoom && *bar->zoom) ? (*bar->zoom)() : 1.0; }

gboolean containsPoint(GtkWidget* widget, double x, double y) {
  return dragBarClaims(SORVEL_DRAG_BAR(widget), x, y);
}

// A press only counts when it landed on the strip itself, not on a control or a menu.
bool pressedOnStrip(SorvelDragBar* bar, double x, double y) {
  return gtk_widget_pick(GTK_WIDGET(bar), x, y, GTK_PICK_DEFAULT) == GTK_WIDGET(bar);
}

GtkWindow* windowOf(SorvelDragBar* bar) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(bar));
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void onPressed(GtkGestureClick* gesture, int nPress, double x, double y, gpointer data) {
  auto* bar = SORVEL_DRAG_BAR(data);
  if (!pressedOnStrip(bar, x, y)) {
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
    return;
  }
  bar->pressCount = nPress;
  if (nPress != 2) return;
  // A double click always toggles maximize, like the title bar's zoom.
  GtkWindow* window = windowOf(bar);
  if (!window) return;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
  auto* bar = SORVEL_DRAG_BAR(data);
  if (bar->pressCount == 2) return;
  double startX = 0, startY = 0;
  gtk_gesture_drag_get_start_point(gesture, &startX, &startY);
  if (!pressedOnStrip(bar, startX, startY)) return;
  if (!gtk_drag_check_threshold(GTK_WIDGET(bar), 0, 0, static_cast<int>(dx),
                                static_cast<int>(dy))) {
    return;
  }
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(bar));
  if (!native) return;
  GdkSurface* surface = gtk_native_get_surface(native);
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
  // The desktop's own move wants the press point in surface coordinates.
  double nx = 0, ny = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(bar), GTK_WIDGET(native), startX, startY, &nx, &ny);
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  auto* controller = GTK_EVENT_CONTROLLER(gesture);
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  gdk_toplevel_begin_move(
      GDK_TOPLEVEL(surface), gtk_gesture_get_device(GTK_GESTURE(gesture)),
      static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))), nx + sx,
      ny + sy, gtk_event_controller_get_current_event_time(controller));
  gtk_event_controller_reset(controller);
}

// The three window buttons must fit left of the band (x < 80).
constexpr const char* stripCss =
    "dragbar windowcontrols { margin: 0; padding: 0; border-spacing: 2px; }"
    "dragbar windowcontrols > button { min-width: 20px; min-height: 20px; padding: 0; margin: 0; }"
    "dragbar windowcontrols > button > image { padding: 2px; margin: 0; }"
    "dragbar popovermenubar { box-shadow: none; border: none; background: none; }";

void installStripStyle() {
  static bool installed = false;
  GdkDisplay* display = gdk_display_get_default();
  if (installed || !display) return;
  installed = true;
  const auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), stripCss, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

GtkWidget* dragBarNew() { return GTK_WIDGET(g_object_new(SORVEL_TYPE_DRAG_BAR, nullptr)); }

void dragBarSetZoom(SorvelDragBar* bar, std::function<double()> zoom) {
  *bar->zoom = std::move(zoom);
}

void dragBarSetEndWidget(SorvelDragBar* bar, GtkWidget* widget) {
  if (bar->endWidget) gtk_widget_unparent(bar->endWidget);
  bar->endWidget = widget;
  if (!widget) return;
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_halign(widget, GTK_ALIGN_END);
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  gtk_widget_insert_before(widget, GTK_WIDGET(bar), nullptr);
}

bool dragBarClaims(SorvelDragBar* bar, double x, double y) {
  return app::barClaims(x, y, gtk_widget_get_width(GTK_WIDGET(bar)),
                        gtk_widget_get_height(GTK_WIDGET(bar)), currentZoom(bar));
}

}  // namespace sorvel::gtk

static void sorvel_drag_bar_init(SorvelDragBar* bar) {
  using namespace sorvel::gtk;
  bar->zoom = new std::function<double()>();
  installStripStyle();
  gtk_widget_set_size_request(GTK_WIDGET(bar), -1, static_cast<int>(sorvel::app::dragBarHeight));
  gtk_widget_set_valign(GTK_WIDGET(bar), GTK_ALIGN_START);
  gtk_widget_set_hexpand(GTK_WIDGET(bar), TRUE);

  // The window has no title bar of its own: its controls live here, left of the band.
  bar->controls = gtk_window_controls_new(GTK_PACK_START);
  gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(bar->controls),
                                            "close,minimize,maximize:");
  gtk_widget_set_valign(bar->controls, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(bar->controls, 6);
  gtk_widget_set_parent(bar->controls, GTK_WIDGET(bar));

  bar->click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(bar->click), GDK_BUTTON_PRIMARY);
  g_signal_connect(bar->click, "pressed", G_CALLBACK(onPressed), bar);
  gtk_widget_add_controller(GTK_WIDGET(bar), GTK_EVENT_CONTROLLER(bar->click));

  bar->drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(bar->drag), GDK_BUTTON_PRIMARY);
  g_signal_connect(bar->drag, "drag-update", G_CALLBACK(onDragUpdate), bar);
  gtk_widget_add_controller(GTK_WIDGET(bar), GTK_EVENT_CONTROLLER(bar->drag));
}

static void sorvel_drag_bar_dispose(GObject* object) {
  auto* bar = SORVEL_DRAG_BAR(object);
  if (bar->controls) gtk_widget_unparent(bar->controls);
  bar->controls = nullptr;
  if (bar->endWidget) gtk_widget_unparent(bar->endWidget);
  bar->endWidget = nullptr;
  G_OBJECT_CLASS(sorvel_drag_bar_parent_class)->dispose(object);
}

static void sorvel_drag_bar_finalize(GObject* object) {
  delete SORVEL_DRAG_BAR(object)->zoom;
  G_OBJECT_CLASS(sorvel_drag_bar_parent_class)->finalize(object);
}

static void sorvel_drag_bar_class_init(SorvelDragBarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = sorvel_drag_bar_dispose;
  G_OBJECT_CLASS(klass)->finalize = sorvel_drag_bar_finalize;
  GTK_WIDGET_CLASS(klass)->contains = sorvel::gtk::containsPoint;
  gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BOX_LAYOUT);
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "dragbar");
}
