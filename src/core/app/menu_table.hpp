#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/actions.hpp"

namespace sorvel::app {

// Modifier bits of a menu item's shortcut, as this desktop names them.
enum Modifier : std::uint8_t {
  NoModifier = 0,
  Control = 1 << 0,
  Alt = 1 << 1,
  Shift = 1 << 2,
};

struct MenuItem {
  // Empty title with an empty action marks a separator.
  std::string_view title;
  // "app." for the application, "win." for the main window; see actions.hpp.
  ActionName action;
  // Key name as the toolkit spells it ("h", "plus", "F11"); empty when there is none.
  std::string_view key;
  std::uint8_t modifiers = NoModifier;
  // Hidden items keep their shortcut but do not show in the menu.
  bool hidden = false;
  // Items this desktop cannot carry out stay listed but disabled.
  bool available = true;
  // The title is the host name of the maker's website, known only at run time.
  bool titleIsWebsiteHost = false;

  bool isSeparator() const { return title.empty() && action.empty() && !titleIsWebsiteHost; }
};

struct Menu {
  // The first menu carries no title: the application's own menu.
  std::string_view title;
  std::span<const MenuItem> items;
};

// The six menus of the menu bar, in order.
std::span<const Menu> menuTable();

// Accelerator text for the toolkit ("<Control><Shift>z"); empty for items without a key.
std::string acceleratorFor(const MenuItem& item);

}  // namespace sorvel::app
