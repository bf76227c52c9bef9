// The page's bridge entry. Nothing of the bridge's world is ever handed to the
// page: its promises and errors would lead a page script to that world's
// globals. Only strings and booleans cross back, rebuilt in the page's world.
#include <memory>
#include <string>

#include "bridge/page_channel.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"
#include "web-extension/app_document.hpp"

namespace sorvel::webprocess {
namespace {

using ValuePtr = GObjectPtr<JSCValue>;
using ContextPtr = GObjectPtr<JSCContext>;

// Takes over a value returned with a reference ("transfer full"); a result
// nobody needs is dropped at once by discarding what this returns.
ValuePtr owned(JSCValue* v) { return ValuePtr::adopt(v); }

// Installs webkit.messageHandlers.sorvel.postMessage in the page's world,
// locked so that the page cannot swap it out; send(body, resolve, fail) does
// the work. A page world normally has no `webkit` of its own.
constexpr const char installScript[] = R"JS((function (send) {
  "use strict";
  const P = Promise, E = Error, define = Object.defineProperty, freeze = Object.freeze;
  const locked = (o, k, v) => define(o, k, { value: v, writable: false, configurable: false, enumerable: true });
  // The engine's own copy of a message walks every index of an array, holes
  // included: values the host would refuse anyway are refused here, before
  // that copy (the same limits as the host's; shared references count each time).
  const isArray = Array.isArray, keys = Object.keys;
  const fits = (value) => {
    let nodes = 0;
    const walk = (v, depth) => {
      if (++nodes > 10000 || depth > 32) return false;
      if (v === null || typeof v !== "object") return true;
      const members = isArray(v) ? v.length : keys(v).length;
      if (members > 10000 || members > 10000 - nodes) return false;
      if (isArray(v)) { for (let i = 0; i < v.length; i++) if (!walk(v[i], depth + 1)) return false; }
      else { for (const k of keys(v)) if (!walk(v[k], depth + 1)) return false; }
      return true;
    };
    try { return walk(value, 0); } catch (e) { return false; }
  };
  // Text the engine cannot hand over whole: a lone UTF-16 surrogate ended a
  // string there on its way to the host. Names get U+FFFD in its place and
  // keep the rest (their extension); a path with one names no file at all.
  const apply = Reflect.apply, S = String;
  const wellFormed = S.prototype.isWellFormed, toWellFormed = S.prototype.toWellFormed;
  const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  const replace = S.prototype.replace;
  const isWellFormed = (s) => wellFormed ? apply(wellFormed, s, []) : apply(replace, s, [lone, ""]) === s;
  const mendText = (s) => isWellFormed(s) ? s : toWellFormed ? apply(toWellFormed, s, []) : apply(replace, s, [lone, "\uFFFD"]);
  const mend = (v) => {
    if (typeof v === "string") return mendText(v);
    if (v === null || typeof v !== "object") return v;
    if (isArray(v)) { const out = []; for (let i = 0; i < v.length; i++) out[i] = mend(v[i]); return out; }
    const out = {};
    for (const k of keys(v)) out[mendText(k)] = mend(v[k]);
    return out;
  };
  const postMessage = function postMessage(body) {
    if (!fits(body)) return P.reject(new E("Unbekannter Befehl"));
    if (body !== null && typeof body === "object" && typeof body.path === "string" && !isWellFormed(body.path))
      return P.reject(new E("Der Pfad ist kein gültiger Text."));
    let mended;
    try { mended = mend(body); } catch (e) { return P.reject(new E("Unbekannter Befehl")); }
    return new P((resolve, reject) => send(mended, resolve, (text) => reject(new E(text))));
  };
  let ns = globalThis.webkit;
  if (ns === undefined) { ns = {}; locked(globalThis, "webkit", ns); }
  let handlers = ns.messageHandlers;
  if (handlers === undefined) { handlers = {}; locked(ns, "messageHandlers", handlers); }
  const sorvel = {};
  locked(sorvel, "postMessage", postMessage);
  locked(handlers, "sorvel", freeze(sorvel));
}))JS";

// In the bridge's world: post {doc, body} and report the outcome through ok(value)
// and ko(text).
constexpr const char forwardScript[] = R"JS((function () {
  "use strict";
  const handler = globalThis.webkit.messageHandlers.sorvel;
  const post = handler.postMessage;
  return function (message, ok, ko) {
    let pending;
    try { pending = post.call(handler, message); }
    catch (e) { ko(String(e && e.message || e)); return; }
    pending.then((value) => ok(value), (e) => ko(String(e && e.message || e)));
  };
})())JS";

void clearException(JSCContext* context) {
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
}

ValuePtr evaluate(JSCContext* context, const char* script) {
  ValuePtr value = owned(jsc_context_evaluate(context, script, -1));
  if (jsc_context_get_exception(context)) {
    clearException(context);
    return {};
  }
  return value;
}

// One document's link into the bridge's world.
struct DocumentLink {
  std::string tag;
  ContextPtr bridgeContext;
  ValuePtr forward;
};

// One pending post: the page's resolve and fail, answered once.
struct Pending {
  ContextPtr pageContext;
  ValuePtr resolve;
  ValuePtr fail;
  bool settled = false;
};

void settleOk(JSCValue* value, std::shared_ptr<Pending>* pending) {
  Pending& p = **pending;
  if (p.settled) return;
  p.settled = true;
  ValuePtr result;
  if (jsc_value_is_string(value)) {
    const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    result = owned(jsc_value_new_string_from_bytes(p.pageContext.get(), bytes.get()));
  } else if (jsc_value_is_boolean(value)) {
    result = owned(jsc_value_new_boolean(p.pageContext.get(), jsc_value_to_boolean(value)));
  } else {
    result = owned(jsc_value_new_undefined(p.pageContext.get()));
  }
  owned(jsc_value_function_call(p.resolve.get(), JSC_TYPE_VALUE, result.get(), G_TYPE_NONE));
  clearException(p.pageContext.get());
}

void settleError(const char* text, std::shared_ptr<Pending>* pending) {
  Pending& p = **pending;
  if (p.settled) return;
  p.settled = true;
  owned(jsc_value_function_call(p.fail.get(), G_TYPE_STRING, text ? text : "", G_TYPE_NONE));
  clearException(p.pageContext.get());
}

void send(JSCValue* body, JSCValue* resolve, JSCValue* fail, DocumentLink* link) {
  auto pending = std::make_shared<Pending>();
  pending->pageContext = ContextPtr::ref(jsc_value_get_context(resolve));
  pending->resolve = ValuePtr::ref(resolve);
  pending->fail = ValuePtr::ref(fail);

  JSCContext* bridge = link->bridgeContext.get();
  const ValuePtr message = owned(jsc_value_new_object(bridge, nullptr, nullptr));
  const std::string docKey(bridge::documentKey);
  const std::string bodyKey(bridge::bodyKey);
  const ValuePtr tag = owned(jsc_value_new_string(bridge, link->tag.c_str()));
  jsc_value_object_set_property(message.get(), docKey.c_str(), tag.get());
  jsc_value_object_set_property(message.get(), bodyKey.c_str(), body);

  // Each function holds the pending post; whichever runs first settles it.
  using Shared = std::shared_ptr<Pending>;
  const ValuePtr ok = owned(jsc_value_new_function(
      bridge, nullptr, G_CALLBACK(settleOk), handOff(std::make_unique<Shared>(pending)),
      deleteData<Shared>, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
  const ValuePtr ko = owned(jsc_value_new_function(
      bridge, nullptr, G_CALLBACK(settleError), handOff(std::make_unique<Shared>(pending)),
      deleteData<Shared>, G_TYPE_NONE, 1, G_TYPE_STRING));
  owned(jsc_value_function_call(link->forward.get(), JSC_TYPE_VALUE, message.get(), JSC_TYPE_VALUE,
                                ok.get(), JSC_TYPE_VALUE, ko.get(), G_TYPE_NONE));
  if (jsc_context_get_exception(bridge)) {
    clearException(bridge);
    settleError("Unbekannter Befehl", &pending);
  }
}

void refuse(JSCValue*, JSCValue*, JSCValue* fail, gpointer) {
  owned(jsc_value_function_call(fail, G_TYPE_STRING, bridge::refusedText, G_TYPE_NONE));
  clearException(jsc_value_get_context(fail));
}

void install(JSCContext* pageContext, JSCValue* sendFunction) {
  const ValuePtr installer = evaluate(pageContext, installScript);
  if (!installer) return;
  owned(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, sendFunction, G_TYPE_NONE));
  clearException(pageContext);
}

}  // namespace

void installPageBridge(const AppDocument& document) {
  auto link = std::make_unique<DocumentLink>(DocumentLink{document.tag, {}, {}});
  link->bridgeContext = ContextPtr::adopt(
      webkit_frame_get_js_context_for_script_world(document.frame, bridgeWorld()));
  if (link->bridgeContext) link->forward = evaluate(link->bridgeContext.get(), forwardScript);
  if (!link->forward) {
    // Without the handler in its world nothing could be answered: refuse instead.
    return installRefusingBridge(document.pageContext);
  }
  const ValuePtr sendFunction = owned(jsc_value_new_function(
      document.pageContext, nullptr, G_CALLBACK(send), handOff(std::move(link)),
      deleteData<DocumentLink>, G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  install(document.pageContext, sendFunction.get());
}

void installRefusingBridge(JSCContext* pageContext) {
  const ValuePtr refuseFunction =
      owned(jsc_value_new_function(pageContext, nullptr, G_CALLBACK(refuse), nullptr, nullptr,
                                   G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  install(pageContext, refuseFunction.get());
}

}  // namespace sorvel::webprocess
