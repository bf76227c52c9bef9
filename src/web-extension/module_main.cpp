// Runs in the web process. The engine tells the view nothing about who sent a
// script message, so the handler lives in a world no page can reach, and only
// the app's own top-level document gets a way in, tagged with that document.
#include <sys/random.h>
#include <webkit/webkit-web-process-extension.h>

#include <string>

#include "bridge/page_channel.hpp"
#include "content/app_page.hpp"
#include "support/gobject_ptr.hpp"
#include "web-extension/app_document.hpp"

namespace sorvel::webprocess {
namespace {

// 128 random bits as hex: a page cannot guess the tag of a document.
std::string newDocumentTag() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) continue;  // EINTR; the kernel's pool never runs dry after boot
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string tag;
  for (unsigned char b : bytes) {
    tag += hex[b >> 4];
    tag += hex[b & 15];
  }
  return tag;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  const auto context =
      GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  if (webkit_frame_is_main_frame(frame)) {
    const char* uri = webkit_frame_get_uri(frame);
    if (content::isAppPage(uri ? uri : "")) {
      AppDocument document{frame, page, context.get(), newDocumentTag()};
      announceDocument(page, document.tag);
      appDocumentReady(document);
      return;
    }
    announceDocument(page, "");
  }
  installRefusingBridge(context.get());
}

}  // namespace

WebKitScriptWorld* bridgeWorld() {
  static WebKitScriptWorld* world = [] {
    const std::string name(bridge::bridgeWorldName);
    return webkit_script_world_new_with_name(name.c_str());
  }();
  return world;
}

}  // namespace sorvel::webprocess

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension*) {
  sorvel::webprocess::bridgeWorld();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(sorvel::webprocess::onWindowObjectCleared), nullptr);
}
