#include <glib.h>

#include "gtk/bridge/desktop_services.hpp"

namespace sorvel::gtk {

namespace {

class GLibUserFolders : public bridge::UserFolders {
 public:
  std::optional<std::filesystem::path> musicFolder() const override {
    const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
    if (!music || !*music) return std::nullopt;
    return std::filesystem::path(music);
  }
  std::filesystem::path homeFolder() const override { return g_get_home_dir(); }
};

}  // namespace

std::unique_ptr<bridge::UserFolders> makeUserFolders() {
  return std::make_unique<GLibUserFolders>();
}

}  // namespace sorvel::gtk
