#pragma once

#include <webkit/webkit-web-process-extension.h>

#include <string>

namespace sorvel::webprocess {

// The app's own page has just got a fresh window in the main frame, before any
// of its scripts run. Only here may anything native be handed to the page.
struct AppDocument {
  WebKitFrame* frame;
  WebKitWebPage* page;
  JSCContext* pageContext;  // the page's own script world
  std::string tag;          // unguessable; names this document to the view
};

// Sets up everything the app's own top-level document gets from the host.
void appDocumentReady(const AppDocument& document);

// The bridge entry, window.webkit.messageHandlers.sorvel.postMessage(body):
// forwards body into the bridge's world tagged with the document.
void installPageBridge(const AppDocument& document);

// alert, confirm and prompt of the document announce themselves to the view,
// which shows dialogs for nothing else.
void installDialogTickets(const AppDocument& document);

// For every other document a frame gets: the same entry, always refusing.
void installRefusingBridge(JSCContext* pageContext);

// The engine's handler in the bridge's world (the same world the view
// registered the handler in).
WebKitScriptWorld* bridgeWorld();

}  // namespace sorvel::webprocess
