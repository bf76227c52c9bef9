#include "gtk/bridge/fallback_services.hpp"

#include <gio/gio.h>

#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

class FallbackUserFolders final : public bridge::UserFolders {
 public:
  std::optional<std::filesystem::path> musicFolder() const override {
    const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
    if (!music) return std::nullopt;
    return std::filesystem::path(music);
  }
  std::filesystem::path homeFolder() const override { return g_get_home_dir(); }
};

class FallbackDesktop final : public bridge::Desktop {
 public:
  void openAddress(const std::string& uri) override {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  void revealFile(const std::filesystem::path& file) override {
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.parent_path().c_str()));
    GCharPtr uri(g_file_get_uri(folder.get()));
    g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
  }
};

class FallbackFinalCut final : public bridge::FinalCutHandoff {
 public:
  void sendToFinalCut(const bridge::FinalCutRequest&, bridge::ReplyFn reply) override {
    // Answer on the main loop, as the real hand-off does.
    auto* pending = new bridge::ReplyFn(std::move(reply));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
          (*static_cast<bridge::ReplyFn*>(data))(
              bridge::Reply::error("Final Cut Pro ist nicht verfügbar"));
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<bridge::ReplyFn*>(data); });
  }
};

class FallbackNotifier final : public bridge::Notifier {
 public:
  void notify(const std::string&, const std::string&) override {}
};

}  // namespace

std::unique_ptr<bridge::UserFolders> makeFallbackUserFolders() {
  return std::make_unique<FallbackUserFolders>();
}
std::unique_ptr<bridge::Desktop> makeFallbackDesktop() {
  return std::make_unique<FallbackDesktop>();
}
std::unique_ptr<bridge::FinalCutHandoff> makeFallbackFinalCut() {
  return std::make_unique<FallbackFinalCut>();
}
std::unique_ptr<bridge::Notifier> makeFallbackNotifier() {
  return std::make_unique<FallbackNotifier>();
}

}  // namespace sorvel::gtk
