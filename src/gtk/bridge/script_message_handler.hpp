#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/page_channel.hpp"
#include "gtk/bridge/app_document.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// Wraps the engine's reply object as the bridge's reply function: answers at
// most once, now or later on the main loop, and keeps the reply alive until then.
bridge::ReplyFn makeReplyFn(WebKitScriptMessageReply* reply, JSCContext* context);

// Receives the bridge's messages. The handler is registered in a script world
// of its own; the web process module forwards into it only from the app's own
// top-level document, tagged with that document. A message is handed on only
// when its tag is that of the app's current document; everything else is refused.
class ScriptMessageHandler {
 public:
  using Dispatch = std::function<void(bridge::Value, bridge::ReplyFn)>;

  // The document outlives the handler.
  ScriptMessageHandler(WebKitUserContentManager* manager, const char* name,
                       const AppDocument& document, Dispatch dispatch);
  ~ScriptMessageHandler();
  ScriptMessageHandler(const ScriptMessageHandler&) = delete;
  ScriptMessageHandler& operator=(const ScriptMessageHandler&) = delete;

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);

  GObjectPtr<WebKitUserContentManager> manager_;
  gulong signal_ = 0;
  const AppDocument& document_;
  Dispatch dispatch_;
};

}  // namespace sorvel::gtk
