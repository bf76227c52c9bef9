#pragma once

#include <webkit/webkit.h>

#include <functional>

#include "bridge/bridge.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The German text a page that may not use the bridge is answered with.
inline constexpr const char* bridgeRefusedText = "Nicht erlaubt";

// Wraps the engine's reply object as the bridge's reply function: answers at
// most once, now or later on the main loop, and keeps the reply alive until then.
bridge::ReplyFn makeReplyFn(WebKitScriptMessageReply* reply, JSCContext* context);

// Receives the page's messages under one handler name in the page's world and
// passes them to the bridge, but only while the view shows the app's own page.
class ScriptMessageHandler {
 public:
  using Dispatch = std::function<void(const bridge::Value&, bridge::ReplyFn)>;

  ScriptMessageHandler(WebKitUserContentManager* manager, const char* name, Dispatch dispatch);
  ~ScriptMessageHandler();
  ScriptMessageHandler(const ScriptMessageHandler&) = delete;
  ScriptMessageHandler& operator=(const ScriptMessageHandler&) = delete;

  // The view whose page may post; set once the view exists.
  void setWebView(WebKitWebView* view) { view_ = view; }

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* body,
                            WebKitScriptMessageReply* reply, gpointer self);

  GObjectPtr<WebKitUserContentManager> manager_;
  gulong signal_ = 0;
  WebKitWebView* view_ = nullptr;
  Dispatch dispatch_;
};

}  // namespace sorvel::gtk
