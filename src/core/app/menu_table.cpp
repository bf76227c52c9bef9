#include "app/menu_table.hpp"

#include <array>

namespace sorvel::app {
namespace {

constexpr MenuItem separator{};

constexpr MenuItem websiteItem{
    .title = {}, .action = action::openWebsite, .key = {}, .titleIsWebsiteHost = true};

// Command maps to Control and Option to Alt here.
constexpr std::array applicationItems{
    MenuItem{.title = "Über Sorvel Voiceover", .action = action::about},
    separator,
    websiteItem,
    separator,
    // Hiding an application means minimizing its window on this desktop.
    MenuItem{.title = "Sorvel Voiceover ausblenden",
             .action = action::hide,
             .key = "h",
             .modifiers = Control},
    // No desktop protocol lets an application hide the others: listed, never enabled.
    MenuItem{.title = "Andere ausblenden",
             .action = action::hideOthers,
             .key = "h",
             .modifiers = Control | Alt,
             .available = false},
    separator,
    MenuItem{.title = "Sorvel Voiceover beenden",
             .action = action::quit,
             .key = "q",
             .modifiers = Control},
};

constexpr std::array fileItems{
    MenuItem{.title = "Voiceover-Ordner öffnen",
             .action = action::openFolder,
             .key = "o",
             .modifiers = Control},
    separator,
    // The microphone answer is kept across runs; this takes it back.
    MenuItem{.title = "Mikrofon-Erlaubnis zurücknehmen", .action = action::revokeMicrophone},
    separator,
    MenuItem{
        .title = "Fenster schließen", .action = action::close, .key = "w", .modifiers = Control},
};

constexpr std::array editItems{
    MenuItem{.title = "Widerrufen", .action = action::undo, .key = "z", .modifiers = Control},
    MenuItem{
        .title = "Wiederholen", .action = action::redo, .key = "z", .modifiers = Control | Shift},
    separator,
    MenuItem{.title = "Ausschneiden", .action = action::cut, .key = "x", .modifiers = Control},
    MenuItem{.title = "Kopieren", .action = action::copy, .key = "c", .modifiers = Control},
    MenuItem{.title = "Einsetzen", .action = action::paste, .key = "v", .modifiers = Control},
    MenuItem{
        .title = "Alles auswählen", .action = action::selectAll, .key = "a", .modifiers = Control},
};

constexpr std::array viewItems{
    MenuItem{.title = "Neu laden", .action = action::reload, .key = "r", .modifiers = Control},
    separator,
    MenuItem{.title = "Größer", .action = action::zoomIn, .key = "plus", .modifiers = Control},
    // Control+"=" enlarges too, without a second visible item.
    MenuItem{.title = "Größer",
             .action = action::zoomIn,
             .key = "equal",
             .modifiers = Control,
             .hidden = true},
    MenuItem{.title = "Kleiner", .action = action::zoomOut, .key = "minus", .modifiers = Control},
    MenuItem{
        .title = "Originalgröße", .action = action::zoomReset, .key = "0", .modifiers = Control},
    separator,
    // Control+Super+F is no convention here; full screen is F11 on this desktop.
    MenuItem{.title = "Vollbild", .action = action::fullscreen, .key = "F11"},
};

constexpr std::array windowItems{
    MenuItem{
        .title = "Im Dock ablegen", .action = action::minimize, .key = "m", .modifiers = Control},
    MenuItem{.title = "Zoomen", .action = action::maximize},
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
