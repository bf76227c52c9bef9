#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>

#include "gtk/bridge/desktop_services.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {

namespace {

constexpr const char* fileManagerName = "org.freedesktop.FileManager1";
constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";
constexpr int showItemsTimeoutMs = 10000;

void launchDefault(const std::string& uri) {
  // With a display the launched program gets startup notification.
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = GObjectPtr<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, nullptr, nullptr);
}

// What a reveal needs across its asynchronous steps.
struct RevealRequest {
  std::string fileUri;
  std::string folderUri;
};

// Opens the folder, never the item itself: a "folder" that is not one (the
// parent of a path below a file) opens nothing.
void fallBackToFolder(RevealRequest* request) {
  if (!request->folderUri.empty()) {
    GCharPtr path(g_filename_from_uri(request->folderUri.c_str(), nullptr, nullptr));
    if (path && g_file_test(path.get(), G_FILE_TEST_IS_DIR)) launchDefault(request->folderUri);
  }
  delete request;
}

void onShowItems(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<RevealRequest*>(data);
  GErrorPtr error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, OutError(error)));
  if (reply) {
    delete request;
    return;
  }
  fallBackToFolder(request);
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<RevealRequest*>(data);
  GErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, OutError(error)));
  if (!bus) return fallBackToFolder(request);
  const char* uris[] = {request->fileUri.c_str(), nullptr};
  // Asynchronous, so starting a file manager on demand never holds up the window.
  g_dbus_connection_call(bus.get(), fileManagerName, fileManagerPath, fileManagerName, "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         showItemsTimeoutMs, nullptr, onShowItems, request);
}

std::string toUri(const std::filesystem::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

class GioDesktop : public bridge::Desktop {
 public:
  void openAddress(const std::string& uri) override { launchDefault(uri); }

  void revealFile(const std::filesystem::path& file) override {
    // "/a/b/" names the item b: its folder is /a, as for "/a/b".
    const std::filesystem::path item = file.has_filename() ? file : file.parent_path();
    auto* request = new RevealRequest{toUri(file), toUri(item.parent_path())};
    if (request->fileUri.empty()) return fallBackToFolder(request);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, request);
  }
};

}  // namespace

std::unique_ptr<bridge::Desktop> makeDesktop() { return std::make_unique<GioDesktop>(); }

}  // namespace sorvel::gtk
