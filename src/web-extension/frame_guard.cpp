// Runs in the web process. The engine tells the app's message handler nothing
// about the sending frame, so every frame that is not the app's own top-level
// page gets its bridge entry replaced, before any of its scripts run, by one
// that refuses.
#include <webkit/webkit-web-process-extension.h>

#include "byte_channel.hpp"
#include "content/app_origin.hpp"

namespace {

// Both the handler's own property and its prototype's, so no copy of the
// original function stays reachable from the frame.
constexpr const char guardScript[] = R"JS((function () {
  const handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const handler = handlers && handlers.sorvel;
  if (!handler) return;
  const refuse = function postMessage() {
    return Promise.reject(new Error("Nicht erlaubt"));
  };
  const locked = { value: refuse, writable: false, configurable: false, enumerable: false };
  Object.defineProperty(Object.getPrototypeOf(handler), "postMessage", locked);
  Object.defineProperty(handler, "postMessage", locked);
})();)JS";

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (webkit_frame_is_main_frame(frame) && sorvel::content::isAppContentURI(uri ? uri : "")) {
    return sorvel::webext::installByteChannel(page, frame, world);
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  JSCValue* result = jsc_context_evaluate(context, guardScript, -1);
  if (result) g_object_unref(result);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
}
