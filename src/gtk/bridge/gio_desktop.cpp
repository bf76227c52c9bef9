#include <gio/gio.h>

#include <memory>
#include <string>

#include "gtk/bridge/desktop_services.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

namespace {

constexpr const char* fileManagerName = "org.freedesktop.FileManager1";
constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";
constexpr int showItemsTimeoutMs = 10000;

// On the launch queue's thread: finding the handler and starting it read the
// desktop's files and fork, which must not hold up the window. No display
// launch context here (it belongs to the main thread); the started program
// inherits the display from the environment.
bool launchNow(const std::string& uri, std::string* why = nullptr) {
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, OutError(error))) return true;
  if (why && error) *why = error->message;
  return false;
}

std::string noFileManagerText(const std::string& folder) {
  return "Kein Dateimanager gefunden, der den Ordner „" + folder + "“ zeigen kann.";
}

// What a reveal needs across its asynchronous steps.
struct RevealRequest {
  std::string fileUri;
  std::string folder;  // a path; empty when the file has none
  bridge::DoneFn done;
  std::shared_ptr<bridge::WorkQueue> launches;
};

// Opens the folder, never the item itself: a "folder" that is not one (the
// parent of a path below a file) opens nothing and says so.
void fallBackToFolder(std::unique_ptr<RevealRequest> request) {
  auto done = std::make_shared<bridge::DoneFn>(std::move(request->done));
  const std::string folder = request->folder;
  const bool queued = request->launches->submit([folder, done]() mutable {
    std::optional<std::string> error;
    if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      error = "Den Ordner „" + folder + "“ gibt es nicht.";
    } else {
      GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
      if (!uri || !launchNow(uri.get())) error = noFileManagerText(folder);
    }
    return bridge::WorkQueue::Continuation([done, error] { (*done)(error); });
  });
  if (!queued) (*done)(std::string(bridge::busyText));
}

void onShowItems(GObject* source, GAsyncResult* result, gpointer data) {
  auto request = reclaim<RevealRequest>(data);
  GErrorPtr error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, OutError(error)));
  if (reply) return request->done(std::nullopt);
  fallBackToFolder(std::move(request));
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  auto request = reclaim<RevealRequest>(data);
  GErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, OutError(error)));
  if (!bus) return fallBackToFolder(std::move(request));
  const char* uris[] = {request->fileUri.c_str(), nullptr};
  // Asynchronous, so starting a file manager on demand never holds up the window.
  g_dbus_connection_call(bus.get(), fileManagerName, fileManagerPath, fileManagerName, "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         showItemsTimeoutMs, nullptr, onShowItems, handOff(std::move(request)));
}

std::string toUri(const std::filesystem::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

class GioDesktop : public bridge::Desktop {
 public:
  explicit GioDesktop(std::shared_ptr<bridge::WorkQueue> launches)
      : launches_(std::move(launches)) {}

  bool openAddress(const std::string& uri) override {
    return launches_->submit([uri] {
      launchNow(uri);
      return bridge::WorkQueue::Continuation();
    });
  }

  void revealFile(const std::filesystem::path& file, bridge::DoneFn done) override {
    // "/a/b/" names the item b: its folder is /a, as for "/a/b".
    const std::filesystem::path item = file.has_filename() ? file : file.parent_path();
    auto request = std::make_unique<RevealRequest>(
        RevealRequest{toUri(file), item.parent_path().string(), std::move(done), launches_});
    if (request->fileUri.empty()) return fallBackToFolder(std::move(request));
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, handOff(std::move(request)));
  }

 private:
  std::shared_ptr<bridge::WorkQueue> launches_;
};

}  // namespace

std::unique_ptr<bridge::Desktop> makeDesktop(std::shared_ptr<bridge::WorkQueue> launches) {
  return std::make_unique<GioDesktop>(std::move(launches));
}

}  // namespace sorvel::gtk
