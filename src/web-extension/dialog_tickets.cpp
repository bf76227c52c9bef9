// The app's own top-level document announces each of its alert, confirm and
// prompt calls to the view just before the engine asks for the dialog; the
// view shows dialogs only for such announcements. The announcement travels on
// the same connection ahead of the engine's request, so it is always there first.
#include <memory>
#include <string>

#include "bridge/page_channel.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"
#include "web-extension/app_document.hpp"

namespace sorvel::webprocess {
namespace {

using ValuePtr = GObjectPtr<JSCValue>;

// Replaces the three functions in the page's world before any page script
// runs; the replacements are locked. The message text is made before the
// announcement, so a text that throws leaves no announcement unused.
constexpr const char installScript[] = R"JS((function (announce) {
  "use strict";
  const apply = Reflect.apply, S = String, define = Object.defineProperty;
  const wrap = (name, original) => {
    const wrapped = {
      [name](...args) {
        const text = args.length > 0 ? S(args[0]) : "";
        const rest = name === "prompt" && args.length > 1 ? [S(args[1])] : [];
        announce();
        return apply(original, globalThis, [text, ...rest]);
      },
    }[name];
    define(globalThis, name, { value: wrapped, writable: false, configurable: false, enumerable: true });
  };
  for (const name of ["alert", "confirm", "prompt"]) {
    const original = globalThis[name];
    if (typeof original === "function") wrap(name, original);
  }
}))JS";

struct Ticket {
  Ticket(WebKitWebPage* p, std::string documentTag) : page(p), tag(std::move(documentTag)) {}
  WeakRef<WebKitWebPage> page;
  std::string tag;
};

void announce(gpointer data) {
  auto* ticket = static_cast<Ticket*>(data);
  const auto page = ticket->page.get();
  if (page) tellView(page.get(), bridge::dialogTicketMessageName, ticket->tag);
}

}  // namespace

void installDialogTickets(const AppDocument& document) {
  const ValuePtr native = ValuePtr::adopt(jsc_value_new_function(
      document.pageContext, nullptr, G_CALLBACK(+[](gpointer data) { announce(data); }),
      handOff(std::make_unique<Ticket>(document.page, document.tag)), deleteData<Ticket>,
      G_TYPE_NONE, 0));
  const ValuePtr installer =
      ValuePtr::adopt(jsc_context_evaluate(document.pageContext, installScript, -1));
  if (installer && jsc_value_is_function(installer.get())) {
    ValuePtr::adopt(
        jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  }
  if (jsc_context_get_exception(document.pageContext))
    jsc_context_clear_exception(document.pageContext);
}

}  // namespace sorvel::webprocess
