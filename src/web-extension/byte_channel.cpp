#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "bridge/byte_channel_protocol.hpp"
#include "bridge/page_channel.hpp"
#include "content/app_page.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"
#include "support/owned_fd.hpp"
#include "web-extension/app_document.hpp"

namespace sorvel::webprocess {
namespace bytes = bridge::bytes;

namespace {

// Takes the page's own Promise and Error before any of its scripts run; the
// object and the property are frozen, so no script can swap the functions.
constexpr const char installer[] = R"JS((function (post) {
  "use strict";
  const P = Promise, E = Error, U8 = Uint8Array, AB = ArrayBuffer, S = String;
  const isView = ArrayBuffer.isView;
  const call = (kind, token, chunk) => new P((resolve, reject) => {
    post(kind, token, chunk, (error, value) => error === null ? resolve(value) : reject(new E(error)));
  });
  const nothing = () => undefined;
  // A name reaches the app as C text: NUL would end it, and so would a lone
  // UTF-16 surrogate on its way out of the engine. NUL becomes "-", as on
  // every route, and a lone surrogate U+FFFD, so the name keeps its extension.
  const apply = Reflect.apply, replace = S.prototype.replace, toWellFormed = S.prototype.toWellFormed;
  const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  const nul = /\0/g;
  const mendName = (name) => {
    const text = apply(replace, S(name), [nul, "-"]);
    return toWellFormed ? apply(toWellFormed, text, []) : apply(replace, text, [lone, "\uFFFD"]);
  };
  const api = Object.freeze({
    begin(name) { return call("begin", mendName(name), null); },
    write(token, chunk) {
      let data = chunk;
      if (isView(chunk)) data = new U8(chunk.buffer, chunk.byteOffset, chunk.byteLength);
      else if (!(chunk instanceof AB)) return P.reject(new E("Keine Daten"));
      return call("write", S(token), data).then(nothing);
    },
    finish(token) { return call("finish", S(token), null); },
    abort(token) { return call("abort", S(token), null).then(nothing); },
  });
  Object.defineProperty(globalThis, "sorvelBytes",
      { value: api, writable: false, configurable: false, enumerable: false });
}))JS";

// What one installed channel knows: its page (weakly) and its document's tag.
struct Channel {
  Channel(WebKitWebPage* p, std::string tag) : page(p), document(std::move(tag)) {}
  WeakRef<WebKitWebPage> page;
  std::string document;
};

// One request on its way to the app, with the page's callback to settle.
struct PendingCall {
  PendingCall(WebKitWebPage* p, std::string tag, JSCValue* settle)
      : page(p), document(std::move(tag)), callback(GObjectPtr<JSCValue>::ref(settle)) {}
  WeakRef<WebKitWebPage> page;
  std::string document;
  GObjectPtr<JSCValue> callback;
};

void settle(JSCValue* callback, bool ok, const char* text) {
  JSCContext* context = jsc_value_get_context(callback);
  const auto error = GObjectPtr<JSCValue>::adopt(ok ? jsc_value_new_null(context)
                                                    : jsc_value_new_string(context, text));
  const auto value = GObjectPtr<JSCValue>::adopt(ok ? jsc_value_new_string(context, text)
                                                    : jsc_value_new_undefined(context));
  GObjectPtr<JSCValue>::adopt(jsc_value_function_call(callback, JSC_TYPE_VALUE, error.get(),
                                                      JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  const auto call = reclaim<PendingCall>(data);
  GErrorPtr error;
  const auto reply =
      GObjectPtr<WebKitUserMessage>::adopt(webkit_web_page_send_message_to_view_finish(
          WEBKIT_WEB_PAGE(source), result, OutError(error)));
  // A document that is gone has nobody left to tell.
  const auto page = call->page.get();
  if (!page || !isCurrentDocument(page.get(), call->document)) return;
  gboolean ok = FALSE;
  const char* text = nullptr;
  GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(bytes::replyFormat))) {
    g_variant_get(params, "(b&s)", &ok, &text);
    settle(call->callback.get(), ok, text);
  } else {
    settle(call->callback.get(), false, bytes::noAppText);
  }
}

// A sealed memfd holding a copy of the bytes, or none.
OwnedFd sealedCopy(const void* data, std::size_t size) {
  OwnedFd fd(memfd_create("sorvel-chunk", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return fd;
  const auto* from = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd.get(), from + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return OwnedFd();
    done += static_cast<std::size_t>(n);
  }
  // The app maps it: it must neither shrink under the mapping nor change.
  if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return OwnedFd();
  }
  return fd;
}

// The bytes of an ArrayBuffer or Uint8Array (the installer makes every view one).
const void* chunkBytes(JSCValue* chunk, std::size_t& size) {
  gsize length = 0;
  if (jsc_value_is_array_buffer(chunk)) {
    const void* data = jsc_value_array_buffer_get_data(chunk, &length);
    size = length;
    return data ? data : "";
  }
  if (jsc_value_is_typed_array(chunk)) {
    const void* data = jsc_value_typed_array_get_data(chunk, &length);
    size = jsc_value_typed_array_get_size(chunk);
    return data ? data : "";
  }
  return nullptr;
}

WebKitUserMessage* makeRequest(const std::string& document, const std::string& kind,
                               const std::string& token, JSCValue* chunk, const char*& refusal) {
  const char* const names[][2] = {{"begin", bytes::beginMessage},
                                  {"finish", bytes::finishMessage},
                                  {"abort", bytes::abortMessage}};
  for (const auto& [asked, name] : names) {
    if (kind == asked) {
      return webkit_user_message_new(name, g_variant_new("(ss)", document.c_str(), token.c_str()));
    }
  }
  if (kind != "write") return nullptr;
  std::size_t size = 0;
  const void* data = chunkBytes(chunk, size);
  if (!data) return nullptr;
  if (size > bytes::maxChunkBytes) {
    refusal = "Konnte nicht speichern: Der Datenblock ist zu groß";
    return nullptr;
  }
  OwnedFd fd = sealedCopy(data, size);
  if (!fd.valid()) {
    refusal = "Konnte nicht speichern: Nicht genügend Hauptspeicher verfügbar";
    return nullptr;
  }
  // The list takes the descriptor; the message its own reference to the list.
  const int handedOn = fd.release();
  const auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&handedOn, 1));
  return webkit_user_message_new_with_fd_list(
      bytes::writeMessage,
      g_variant_new("(sst)", document.c_str(), token.c_str(), static_cast<guint64>(size)),
      fds.get());
}

std::string text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  const GCharPtr s(jsc_value_to_string(value));
  return s ? s.get() : "";
}

void post(JSCValue* kind, JSCValue* token, JSCValue* chunk, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  auto* channel = static_cast<Channel*>(data);
  const auto page = channel->page.get();
  const char* uri = page ? webkit_web_page_get_uri(page.get()) : nullptr;
  if (!page || !isCurrentDocument(page.get(), channel->document) ||
      !content::isAppPage(uri ? uri : "")) {
    settle(callback, false, bridge::refusedText);
    return;
  }
  const char* refusal = "Keine Daten";
  WebKitUserMessage* message =
      makeRequest(channel->document, text(kind), text(token), chunk, refusal);
  if (!message) {
    settle(callback, false, refusal);
    return;
  }
  auto call = std::make_unique<PendingCall>(page.get(), channel->document, callback);
  // The message is floating: sending sinks it. onReply owns the call.
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, onReply,
                                       handOff(std::move(call)));
}

}  // namespace

void installByteChannel(const AppDocument& document) {
  // The function owns the channel.
  auto channel = std::make_unique<Channel>(document.page, document.tag);
  const auto native = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function(document.pageContext, "post", G_CALLBACK(post),
                             handOff(std::move(channel)), deleteData<Channel>, G_TYPE_NONE, 4,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  const auto install =
      GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(document.pageContext, installer, -1));
  if (install && jsc_value_is_function(install.get())) {
    GObjectPtr<JSCValue>::adopt(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  }
}

}  // namespace sorvel::webprocess
