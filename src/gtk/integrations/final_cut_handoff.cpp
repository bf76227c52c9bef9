#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gtk/integrations/host_integrations.hpp"
#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"
#include "integrations/private_folder.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

constexpr const char* kEditorIds[] = {"com.apple.FinalCut.desktop",
                                      "com.apple.FinalCutTrial.desktop"};
constexpr const char* kNotFound = "Final Cut Pro wurde auf diesem Mac nicht gefunden.";
constexpr const char* kWriteFailed = "Konnte Final-Cut-Datei nicht anlegen.";

// The first installed entry in the order of kEditorIds.
GObjectPtr<GAppInfo> findEditor() {
  for (const char* id : kEditorIds) {
    if (GDesktopAppInfo* info = g_desktop_app_info_new(id)) {
      return GObjectPtr<GAppInfo>::adopt(G_APP_INFO(info));
    }
  }
  return {};
}

// The whole hand-off on the launch queue's thread: looking the editor up,
// writing the document and starting the editor all wait on the disk.
bridge::Reply handOffNow(const bridge::FinalCutRequest& request, const std::string& currentDir,
                         const std::optional<std::filesystem::path>& runtime,
                         const std::filesystem::path& cache) {
  const GObjectPtr<GAppInfo> editor = findEditor();
  if (!editor) return bridge::Reply::error(kNotFound);

  const std::string source =
      integrations::fileURL(integrations::absolutePath(request.path, currentDir));
  const auto document = integrations::finalCutDocument(
      {source, request.name, request.duration, request.channels, request.rate});
  const auto fileName = integrations::finalCutDocumentFileName(request.name);
  if (!document || !fileName) return bridge::Reply::error(kWriteFailed);
  // A folder only this user can enter: nobody else can read the document or
  // put anything in the way of its name.
  const auto folder = integrations::handoffFolder(runtime, cache);
  if (!folder) return bridge::Reply::error(kWriteFailed);
  const GCharPtr target(g_build_filename(folder->c_str(), fileName->c_str(), nullptr));
  // Written to a new, exclusively created temporary file (mkstemp) that is
  // then renamed over the target.
  if (!g_file_set_contents_full(target.get(), document->data(),
                                static_cast<gssize>(document->size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr)) {
    return bridge::Reply::error(kWriteFailed);
  }

  const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(target.get()));
  const GCharPtr uri(g_file_get_uri(file.get()));
  GList uris{uri.get(), nullptr, nullptr};
  // No display launch context off the main thread; the editor inherits the
  // display from the environment.
  GErrorPtr error;
  if (!g_app_info_launch_uris(editor.get(), &uris, nullptr, OutError(error))) {
    return bridge::Reply::error(error ? error->message : "Final Cut Pro konnte nicht starten.");
  }
  return bridge::Reply::success();
}

class GioFinalCutHandoff final : public bridge::FinalCutHandoff {
 public:
  explicit GioFinalCutHandoff(std::shared_ptr<bridge::WorkQueue> launches)
      : launches_(std::move(launches)) {}

  void sendToFinalCut(const bridge::FinalCutRequest& request, bridge::ReplyFn reply) override {
    // What the main thread knows, read here: the job only gets plain values.
    const GCharPtr currentDir(g_get_current_dir());
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    auto answer = std::make_shared<bridge::ReplyFn>(std::move(reply));
    const bool queued = launches_->submit(
        [request, dir = std::string(currentDir.get()),
         runtimeDir =
             runtime && *runtime ? std::optional<std::filesystem::path>(runtime) : std::nullopt,
         cache = std::filesystem::path(g_get_user_cache_dir()), answer] {
          bridge::Reply result = handOffNow(request, dir, runtimeDir, cache);
          return bridge::WorkQueue::Continuation([answer, result] { (*answer)(result); });
        });
    if (!queued) (*answer)(bridge::Reply::error(bridge::busyText));
  }

 private:
  std::shared_ptr<bridge::WorkQueue> launches_;
};

}  // namespace

std::unique_ptr<bridge::FinalCutHandoff> makeFinalCutHandoff(
    std::shared_ptr<bridge::WorkQueue> launches) {
  return std::make_unique<GioFinalCutHandoff>(std::move(launches));
}

}  // namespace sorvel::gtk
