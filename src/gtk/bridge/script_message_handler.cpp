#include "gtk/bridge/script_message_handler.hpp"

#include <memory>
#include <string>

#include "content/app_origin.hpp"
#include "gtk/bridge/js_value.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::ref(c)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
  bool answered = false;
};

void answer(PendingReply& pending, const bridge::Reply& reply) {
  switch (reply.kind) {
    case bridge::Reply::Kind::Error:
      webkit_script_message_reply_return_error_message(pending.reply, reply.text.c_str());
      return;
    case bridge::Reply::Kind::Path: {
      GBytes* bytes = g_bytes_new(reply.text.data(), reply.text.size());
      auto value = GObjectPtr<JSCValue>::adopt(
          jsc_value_new_string_from_bytes(pending.context.get(), bytes));
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(pending.reply, value.get());
      return;
    }
    case bridge::Reply::Kind::True: {
      auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(pending.context.get(), TRUE));
      webkit_script_message_reply_return_value(pending.reply, value.get());
      return;
    }
  }
}

}  // namespace

bridge::ReplyFn makeReplyFn(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return [pending](bridge::Reply result) {
    if (pending->answered) return;  // the page's promise settles once
    pending->answered = true;
    answer(*pending, result);
  };
}

ScriptMessageHandler::ScriptMessageHandler(WebKitUserContentManager* manager, const char* name,
                                           Dispatch dispatch)
    : manager_(GObjectPtr<WebKitUserContentManager>::ref(manager)), dispatch_(std::move(dispatch)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  signal_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(onMessage), this);
}

ScriptMessageHandler::~ScriptMessageHandler() {
  if (signal_) g_signal_handler_disconnect(manager_.get(), signal_);
}

gboolean ScriptMessageHandler::onMessage(WebKitUserContentManager*, JSCValue* body,
                                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<ScriptMessageHandler*>(data);
  auto replyFn = makeReplyFn(reply, jsc_value_get_context(body));
  // The engine does not say which frame sent the message: the top-level page
  // must be the app's own, and the web process module guards every other frame.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!content::isAppContentURI(uri ? uri : "")) {
    replyFn(bridge::Reply::error(bridgeRefusedText));
    return TRUE;
  }
  self->dispatch_(toBridgeValue(body), std::move(replyFn));
  return TRUE;
}

}  // namespace sorvel::gtk
