#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "gtk/app/page_zoom.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {

class AppDelegate;

// What the shell's launch steps hand on to each other: the menus (built first,
// shown on the drag strip later) and the page zoom (made with the web view).
struct ShellState {
  std::string website;
  GObjectPtr<GMenu> menuModel;
  std::unique_ptr<PageZoom> zoom;
};

// One per application, alive as long as it.
ShellState& shellState(AppDelegate& app);

// Settings group of the shell's own settings (zoom, website).
inline constexpr const char* shellSettingsGroup = "Sorvel Voiceover";

}  // namespace sorvel::gtk
