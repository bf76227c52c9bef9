#pragma once

#include <gtk/gtk.h>

#include "gtk/app/settings_store.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The main window's size (unmaximized) and whether it is maximized: restored
// at launch and stored whenever they settle, so a crash or a kill keeps the
// last frame.
class WindowState {
 public:
  explicit WindowState(SettingsStore& settings) : settings_(settings) {}
  // Stops watching; a change not yet stored is dropped (closing stores it).
  ~WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // Gives the window its stored frame and watches it from then on.
  void attach(GtkWindow* window);
  // Stores the current frame now.
  void save();

 private:
  struct Frame {
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const Frame&) const = default;
  };
  Frame current() const;
  void scheduleSave();

  SettingsStore& settings_;
  GObjectPtr<GtkWindow> window_;
  guint saveTimer_ = 0;  // pending store of the frame
  Frame stored_;         // as restored or last written
};

}  // namespace sorvel::gtk
