#include "gtk/app/menu_bar.hpp"

#include <map>
#include <string>
#include <vector>

#include "app/constants.hpp"
#include "app/menu_table.hpp"

namespace sorvel::gtk {

GObjectPtr<GMenu> buildMenuModel(std::string_view websiteHost) {
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const auto& menu : app::menuTable()) {
    auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const auto& item : menu.items) {
      if (item.isSeparator()) {
        flush();
        continue;
      }
      if (item.hidden) continue;
      const std::string title(item.titleIsWebsiteHost ? websiteHost : item.title);
      const std::string action(item.action.detailed());
      auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(title.c_str(), action.c_str()));
      g_menu_append_item(section.get(), entry.get());
    }
    flush();
    // The application's menu has no title of its own; it carries the app's name here.
    const std::string label(menu.title.empty() ? app::appName : menu.title);
    g_menu_append_submenu(bar.get(), label.c_str(), G_MENU_MODEL(submenu.get()));
  }
  return bar;
}

void setMenuAccelerators(GtkApplication* app) {
  std::map<std::string, std::vector<std::string>> accels;
  for (const auto& menu : app::menuTable()) {
    for (const auto& item : menu.items) {
      if (const auto accel = app::acceleratorFor(item); !accel.empty()) {
        accels[std::string(item.action.detailed())].push_back(accel);
      }
    }
  }
  for (const auto& [name, list] : accels) {
    std::vector<const char*> raw;
    for (const auto& accel : list) raw.push_back(accel.c_str());
    raw.push_back(nullptr);
    gtk_application_set_accels_for_action(app, name.c_str(), raw.data());
  }
}

}  // namespace sorvel::gtk
