#include "gtk/app/window_state.hpp"

#include <string>

#include "app/constants.hpp"

namespace sorvel::gtk {
namespace {

constexpr const char* widthKey = "width";
constexpr const char* heightKey = "height";
constexpr const char* maximizedKey = "maximized";
// A resize drag changes the size many times a second; it is written once it settles.
constexpr guint saveDelayMs = 400;

WindowState& self(gpointer data) { return *static_cast<WindowState*>(data); }

}  // namespace

WindowState::~WindowState() {
  if (saveTimer_ != 0) g_source_remove(saveTimer_);
  if (!window_) return;
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()))) {
    g_signal_handlers_disconnect_by_data(surface, this);
  }
  g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void WindowState::attach(GtkWindow* window) {
  window_ = GObjectPtr<GtkWindow>::ref(window);
  const std::string group(app::windowStateKey);
  const auto width = settings_.getInt(group, widthKey);
  const auto height = settings_.getInt(group, heightKey);
  if (width && height && *width > 0 && *height > 0) {
    gtk_window_set_default_size(window, *width, *height);
  }
  const bool maximized = settings_.getBool(group, maximizedKey).value_or(false);
  if (maximized) gtk_window_maximize(window);
  stored_ = Frame{};
  gtk_window_get_default_size(window, &stored_.width, &stored_.height);
  stored_.maximized = maximized;

  // The toolkit follows a resize by the user without notifying the default
  // size, so the surface's own size and state are watched too.
  auto changed = +[](GObject*, GParamSpec*, gpointer data) { self(data).scheduleSave(); };
  for (const char* property :
       {"notify::default-width", "notify::default-height", "notify::maximized"}) {
    g_signal_connect(window, property, G_CALLBACK(changed), this);
  }
  auto watchSurface = +[](GtkWidget* widget, gpointer data) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    for (const char* property : {"notify::width", "notify::height", "notify::state"}) {
      g_signal_connect(surface, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer state) {
                         self(state).scheduleSave();
                       }),
                       data);
    }
  };
  g_signal_connect(window, "realize", G_CALLBACK(watchSurface), this);
}

void WindowState::scheduleSave() {
  if (saveTimer_ != 0) g_source_remove(saveTimer_);
  saveTimer_ = g_timeout_add(
      saveDelayMs,
      +[](gpointer data) -> gboolean {
        WindowState& state = self(data);
        state.saveTimer_ = 0;
        // Showing the window at its restored frame is no change worth a write.
        if (state.current() != state.stored_) state.save();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowState::save() {
  if (saveTimer_ != 0) {
    g_source_remove(saveTimer_);
    saveTimer_ = 0;
  }
  if (!window_) return;
  const std::string group(app::windowStateKey);
  const Frame frame = current();
  if (frame.width > 0 && frame.height > 0) {
    settings_.set(
        group,
        {{widthKey, frame.width}, {heightKey, frame.height}, {maximizedKey, frame.maximized}});
  } else {
    settings_.set(group, {{maximizedKey, frame.maximized}});
  }
  stored_ = frame;
}

WindowState::Frame WindowState::current() const {
  Frame frame;
  if (!window_) return frame;
  // The default size follows the user's resizing but not maximizing, so a
  // maximized window comes back maximized over its earlier size.
  gtk_window_get_default_size(window_.get(), &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window_.get()) != FALSE;
  return frame;
}

}  // namespace sorvel::gtk
