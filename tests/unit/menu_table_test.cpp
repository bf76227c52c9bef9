#include "app/menu_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sorvel::app;

namespace {

// One line per item: title (or "-" for a separator, "<host>" for the website
// items), action, accelerator, and flags.
std::vector<std::string> describe(const Menu& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu.items) {
    if (item.isSeparator()) {
      lines.push_back("-");
      continue;
    }
    std::string line = item.titleIsWebsiteHost ? "<host>" : std::string(item.title);
    line += " | " + std::string(item.action) + " | " + acceleratorFor(item);
    if (item.hidden) line += " | hidden";
    if (!item.available) line += " | unavailable";
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

TEST(MenuTable, MenusInOrderWithExactItems) {
  const auto menus = menuTable();
  ASSERT_EQ(menus.size(), 6u);
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"",
       {"Über Sorvel Voiceover | app.about | ", "-", "<host> | app.openWebsite | ", "-",
        "Sorvel Voiceover ausblenden | app.hide | <Control>h",
        "Andere ausblenden | app.hideOthers | <Control><Alt>h | unavailable", "-",
        "Sorvel Voiceover beenden | app.quit | <Control>q"}},
      {"Ablage",
       {"Voiceover-Ordner öffnen | app.openFolder | <Control>o", "-",
        "Mikrofon-Erlaubnis zurücknehmen | app.revokeMicrophone | ", "-",
        "Fenster schließen | win.close | <Control>w"}},
      {"Bearbeiten",
       {"Widerrufen | win.undo | <Control>z", "Wiederholen | win.redo | <Control><Shift>z", "-",
        "Ausschneiden | win.cut | <Control>x", "Kopieren | win.copy | <Control>c",
        "Einsetzen | win.paste | <Control>v", "Alles auswählen | win.selectAll | <Control>a"}},
      {"Darstellung",
       {"Neu laden | app.reload | <Control>r", "-", "Größer | app.zoomIn | <Control>plus",
        "Größer | app.zoomIn | <Control>equal | hidden", "Kleiner | app.zoomOut | <Control>minus",
        "Originalgröße | app.zoomReset | <Control>0", "-", "Vollbild | win.fullscreen | F11"}},
      {"Fenster", {"Im Dock ablegen | win.minimize | <Control>m", "Zoomen | win.maximize | "}},
      {"Hilfe", {"<host> | app.openWebsite | "}},
  };
  for (std::size_t i = 0; i < menus.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(std::string(menus[i].title), expected[i].first);
    EXPECT_EQ(describe(menus[i]), expected[i].second);
  }
}

TEST(MenuTable, NoTwoVisibleItemsShareAnAccelerator) {
  std::vector<std::string> seen;
  for (const auto& menu : menuTable()) {
    for (const auto& item : menu.items) {
      const auto accel = acceleratorFor(item);
      if (accel.empty()) continue;
      for (const auto& other : seen) EXPECT_NE(other, accel) << item.title;
      seen.push_back(accel);
    }
  }
}

TEST(MenuTable, AcceleratorText) {
  struct Case {
    MenuItem item;
    std::string expected;
  };
  const Case cases[] = {
      {{.title = "a", .action = "app.a"}, ""},
      {{.title = "a", .action = "app.a", .key = "F11"}, "F11"},
      {{.title = "a", .action = "app.a", .key = "z", .modifiers = Shift | Control},
       "<Control><Shift>z"},
      {{.title = "a", .action = "app.a", .key = "h", .modifiers = Alt | Control | Shift},
       "<Control><Alt><Shift>h"},
  };
  for (const auto& c : cases) EXPECT_EQ(acceleratorFor(c.item), c.expected);
}
