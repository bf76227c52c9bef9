#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>

#include "gtk/integrations/host_integrations.hpp"
#include "gtk/support/gobject_ptr.hpp"
#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"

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

GObjectPtr<GAppLaunchContext> launchContext() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    return GObjectPtr<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  return GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
}

// Runs on the main context the launch was started from, once.
void onLaunched(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<bridge::ReplyFn> reply(static_cast<bridge::ReplyFn*>(data));
  GErrorPtr error;
  if (g_app_info_launch_uris_finish(G_APP_INFO(source), result, OutError(error))) {
    (*reply)(bridge::Reply::success());
  } else {
    (*reply)(bridge::Reply::error(error ? error->message : "Final Cut Pro konnte nicht starten."));
  }
}

class GioFinalCutHandoff final : public bridge::FinalCutHandoff {
 public:
  void sendToFinalCut(const bridge::FinalCutRequest& request, bridge::ReplyFn reply) override {
    const GObjectPtr<GAppInfo> editor = findEditor();
    if (!editor) {
      reply(bridge::Reply::error(kNotFound));
      return;
    }

    const GCharPtr currentDir(g_get_current_dir());
    const std::string source =
        integrations::fileURL(integrations::absolutePath(request.path, currentDir.get()));
    const auto document = integrations::finalCutDocument(
        {source, request.name, request.duration, request.channels, request.rate});
    const auto fileName = integrations::finalCutDocumentFileName(request.name);
    if (!document || !fileName) {
      reply(bridge::Reply::error(kWriteFailed));
      return;
    }
    const GCharPtr target(g_build_filename(g_get_tmp_dir(), fileName->c_str(), nullptr));
    // Written to a temporary file and renamed over the target.
    if (!g_file_set_contents(target.get(), document->data(), static_cast<gssize>(document->size()),
                             nullptr)) {
      reply(bridge::Reply::error(kWriteFailed));
      return;
    }

    const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(target.get()));
    const GCharPtr uri(g_file_get_uri(file.get()));
    GList uris{uri.get(), nullptr, nullptr};
    const GObjectPtr<GAppLaunchContext> context = launchContext();
    g_app_info_launch_uris_async(editor.get(), &uris, context.get(), nullptr, onLaunched,
                                 new bridge::ReplyFn(std::move(reply)));
  }
};

}  // namespace

std::unique_ptr<bridge::FinalCutHandoff> makeFinalCutHandoff() {
  return std::make_unique<GioFinalCutHandoff>();
}

}  // namespace sorvel::gtk
