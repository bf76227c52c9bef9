#include "app/menu_table.hpp"

#include <array>

namespace sorvel::app {
namespace {

constexpr MenuItem separator{};

constexpr MenuItem websiteItem{
    .title = {}, .action = "app.openWebsite", .key = {}, .titleIsWebsiteHost = true};

// Command maps to Control and Option to Alt here.
constexpr std::array applicationItems{
    MenuItem{.title = "Über Sorvel Voiceover", .action = "app.about"},
    separator,
    websiteItem,
    separator,
    // Hiding an application means minimizing its window on this desktop.
    MenuItem{.title = "Sorvel Voiceover ausblenden",
             .action = "app.hide",
             .key = "h",
             .modifiers = Control},
    // No desktop protocol lets an application hide the others: listed, never enabled.
    MenuItem{.title = "Andere ausblenden",
             .action = "app.hideOthers",
             .key = "h",
             .modifiers = Control | Alt,
             .available = false},
    separator,
    MenuItem{.title = "Sorvel Voiceover beenden",
             .action = "app.quit",
             .key = "q",
             .modifiers = Control},
};

constexpr std::array fileItems{
    MenuItem{.title = "Voiceover-Ordner öffnen",
             .action = "app.openFolder",
             .key = "o",
             .modifiers = Control},
    separator,
    MenuItem{.title = "Fenster schließen", .action = "win.close", .key = "w", .modifiers = Control},
};

constexpr std::array editItems{
    MenuItem{.title = "Widerrufen", .action = "win.undo", .key = "z", .modifiers = Control},
    MenuItem{
        .title = "Wiederholen", .action = "win.redo", .key = "z", .modifiers = Control | Shift},
    separator,
    MenuItem{.title = "Ausschneiden", .action = "win.cut", .key = "x", .modifiers = Control},
    MenuItem{.title = "Kopieren", .action = "win.copy", .key = "c", .modifiers = Control},
    MenuItem{.title = "Einsetzen", .action = "win.paste", .key = "v", .modifiers = Control},
    MenuItem{
        .title = "Alles auswählen", .action = "win.selectAll", .key = "a", .modifiers = Control},
};

constexpr std::array viewItems{
    MenuItem{.title = "Neu laden", .action = "app.reload", .key = "r", .modifiers = Control},
    separator,
    MenuItem{.title = "Größer", .action = "app.zoomIn", .key = "plus", .modifiers = Control},
    // Control+"=" enlarges too, without a second visible item.
    MenuItem{.title = "Größer",
             .action = "app.zoomIn",
             .key = "equal",
             .modifiers = Control,
             .hidden = true},
    MenuItem{.title = "Kleiner", .action = "app.zoomOut", .key = "minus", .modifiers = Control},
    MenuItem{.title = "Originalgröße", .action = "app.zoomReset", .key = "0", .modifiers = Control},
    separator,
    // Control+Super+F is no convention here; full screen is F11 on this desktop.
    MenuItem{.title = "Vollbild", .action = "win.fullscreen", .key = "F11"},
};

constexpr std::array windowItems{
    MenuItem{
        .title = "Im Dock ablegen", .action = "win.minimize", .key = "m", .modifiers = Control},
    MenuItem{.title = "Zoomen", .action = "win.maximize"},
};

constexpr std::array helpItems{websiteItem};

constexpr std::array menus{
    Menu{.title = {}, .items = applicationItems},
    Menu{.title = "Ablage", .items = fileItems},
    Menu{.title = "Bearbeiten", .items = editItems},
    Menu{.title = "Darstellung", .items = viewItems},
    Menu{.title = "Fenster", .items = windowItems},
    Menu{.title = "Hilfe", .items = helpItems},
};

}  // namespace

std::span<const Menu> menuTable() { return menus; }

std::string acceleratorFor(const MenuItem& item) {
  if (item.key.empty()) return {};
  std::string accel;
  if (item.modifiers & Control) accel += "<Control>";
  if (item.modifiers & Alt) accel += "<Alt>";
  if (item.modifiers & Shift) accel += "<Shift>";
  accel += item.key;
  return accel;
}

}  // namespace sorvel::app
