#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <utility>

#include "bridge/bridge.hpp"
#include "bridge/page_channel.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The German text a page that may not use the bridge is answered with.
inline constexpr const char* bridgeRefusedText = "Nicht erlaubt";

// Wraps the engine's reply object as the bridge's reply function: answers at
// most once, now or later on the main loop, and keeps the reply alive until then.
bridge::ReplyFn makeReplyFn(WebKitScriptMessageReply* reply, JSCContext* context);

// Receives the bridge's messages. The handler is registered in a script world
// of its own; the web process module forwards into it only from the app's own
// top-level document, tagged with that document, and announces each document
// the main frame gets. A message is handed on only when its tag is that of the
// document the main frame holds now; everything else is refused.
class ScriptMessageHandler {
 public:
  using Dispatch = std::function<void(bridge::Value, bridge::ReplyFn)>;

  ScriptMessageHandler(WebKitUserContentManager* manager, const char* name, Dispatch dispatch);
  ~ScriptMessageHandler();
  ScriptMessageHandler(const ScriptMessageHandler&) = delete;
  ScriptMessageHandler& operator=(const ScriptMessageHandler&) = delete;

  // The view whose document announcements count; set once the view exists.
  void setWebView(WebKitWebView* view);
  // Whether the main frame holds an announced document of the app's own page.
  bool showsAppDocument() const { return !currentDocument_.empty(); }
  // Whether the app's top-level document announced the dialog the engine now
  // asks for; the announcement is used up.
  bool takeDialogTicket() { return std::exchange(dialogTicket_, false); }

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  GObjectPtr<WebKitUserContentManager> manager_;
  gulong signal_ = 0;
  GObjectPtr<WebKitWebView> view_;
  gulong userMessageSignal_ = 0;
  gulong loadSignal_ = 0;
  std::string currentDocument_;  // empty: the main frame holds no app page
  bool dialogTicket_ = false;    // announced by that document, not yet shown
  Dispatch dispatch_;
};

}  // namespace sorvel::gtk
