#include "gtk/bridge/script_message_handler.hpp"

#include <memory>
#include <string>

#include "gtk/bridge/js_value.hpp"
#include "support/gobject_ptr.hpp"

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
      const GBytesPtr bytes(g_bytes_new(reply.text.data(), reply.text.size()));
      auto value = GObjectPtr<JSCValue>::adopt(
          jsc_value_new_string_from_bytes(pending.context.get(), bytes.get()));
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
                                           const AppDocument& document, Dispatch dispatch)
    : manager_(GObjectPtr<WebKitUserContentManager>::ref(manager)),
      document_(document),
      dispatch_(std::move(dispatch)) {
  const std::string world(bridge::bridgeWorldName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name,
                                                                         world.c_str());
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  signal_ = g_signal_connect(manager, signal.c_str(), G_CALLBACK(onMessage), this);
}

ScriptMessageHandler::~ScriptMessageHandler() {
  if (signal_) g_signal_handler_disconnect(manager_.get(), signal_);
}

gboolean ScriptMessageHandler::onMessage(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<ScriptMessageHandler*>(data);
  auto replyFn = makeReplyFn(reply, jsc_value_get_context(message));
  const std::string docKey(bridge::documentKey);
  const std::string bodyKey(bridge::bodyKey);
  bool fromCurrentDocument = false;
  if (jsc_value_is_object(message) && self->document_.shown()) {
    auto doc = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, docKey.c_str()));
    if (doc && jsc_value_is_string(doc.get())) {
      GCharPtr text(jsc_value_to_string(doc.get()));
      fromCurrentDocument = text && self->document_.isCurrent(text.get());
    }
  }
  if (!fromCurrentDocument) {
    replyFn(bridge::Reply::error(bridge::refusedText));
    return TRUE;
  }
  auto body = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, bodyKey.c_str()));
  std::optional<bridge::Value> value = toBridgeValue(body.get());
  if (!value) {
    replyFn(bridge::Reply::error("Unbekannter Befehl"));
    return TRUE;
  }
  try {
    self->dispatch_(std::move(*value), std::move(replyFn));
  } catch (const std::exception&) {
    // The bridge answers every message itself; nothing may unwind into GLib.
  }
  return TRUE;
}

}  // namespace sorvel::gtk
