// The website items: their title and what they open follow the "Website" setting.

#include <optional>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

// Titles of the items of one menu of the bar's model (sections flattened).
std::vector<std::string> itemTitles(GMenuModel* menu) {
  std::vector<std::string> titles;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    // A section is replaced by its own items through recursion, and its heading, if it has one, is
    // not listed. The link comes as a new reference, hence adopt.
    if (const auto section = GObjectPtr<GMenuModel>::adopt(
            g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION))) {
      for (const auto& t : itemTitles(section.get())) titles.push_back(t);
      continue;
    }
    gchar* label = nullptr;
    // The "s" format hands out a copy, which GCharPtr frees. Items without a label are left out.
    if (g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      titles.emplace_back(GCharPtr(label).get());
    }
  }
  return titles;
}

class WebsiteItems : public ShellWindow {};

TEST_F(WebsiteItems, TitleAndAddressFollowTheSetting) {
  struct Case {
    std::optional<std::string> setting;
    std::string host, opened;
  };
  // The title shows the host in lower case without port and path, while the address is opened
  // exactly as it was set. In the last case the text before the @ is only user information and the
  // real host follows it, so the default applies.
  const Case cases[] = {
      {std::nullopt, "www.vantaro.de", "https://www.vantaro.de"},
      {"https://Shop.Example.org:8443/de/", "shop.example.org",
       "https://Shop.Example.org:8443/de/"},
      {"http://www.example.org", "www.vantaro.de", "https://www.vantaro.de"},  // https only
      {"https://www.vantaro.de@evil.example", "www.vantaro.de", "https://www.vantaro.de"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<none>"));
    // The previous run ends before the file is written, so it cannot store its settings over the
    // new ones, and open() then reads them at launch with an empty record.
    close();
    const std::string path = settingsPath();
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    g_mkdir_with_parents(dir.get(), 0700);
    writeFile(path, c.setting ? "[Sorvel Voiceover]\nWebsite=" + *c.setting + "\n" : "");
    open("<!doctype html><body></body>");
    auto* bar = harness_->delegate().menuModel();
    ASSERT_NE(bar, nullptr);
    // Links are fetched by position in the bar: 0 is the application menu, 5 the help menu.
    auto appMenu =
        GObjectPtr<GMenuModel>::adopt(g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU));
    auto helpMenu =
        GObjectPtr<GMenuModel>::adopt(g_menu_model_get_item_link(bar, 5, G_MENU_LINK_SUBMENU));
    EXPECT_EQ(
        itemTitles(appMenu.get()),
        (std::vector<std::string>{"Über Sorvel Voiceover", c.host, "Sorvel Voiceover ausblenden",
                                  "Andere ausblenden", "Sorvel Voiceover beenden"}));
    EXPECT_EQ(itemTitles(helpMenu.get()), std::vector<std::string>{c.host});
    g_action_group_activate_action(G_ACTION_GROUP(app_), "openWebsite", nullptr);
    ASSERT_TRUE(runUntil([this] { return !opened().empty(); }, 3s));
    // Comparing the whole list also shows that the address was handed over just once.
    EXPECT_EQ(opened(), std::vector<std::string>{c.opened});
    EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(app_), "hideOthers"));
  }
}

}  // namespace
}  // namespace sorvel::test
