#pragma once

#include <webkit/webkit-web-process-extension.h>

#include <string>
#include <string_view>

namespace sorvel::webprocess {

// The app's own page has just got a fresh window in the main frame, before any
// of its scripts run. Only here may anything native be handed to the page.
struct AppDocument {
  WebKitFrame* frame;
  WebKitWebPage* page;
  JSCContext* pageContext;  // the page's own script world
  std::string tag;          // unguessable; names this document to the view
};

// Tells the view which document the main frame now holds (tag "" for any
// other than the app's own page) and keeps it as the page's current one. Sent
// before any script of the document can post, on the same connection as its
// messages, so the view never sees a message of a document before that
// document's announcement.
void announceDocument(WebKitWebPage* page, const std::string& tag);
// Whether the page's main frame still holds the document of this tag.
bool isCurrentDocument(WebKitWebPage* page, std::string_view tag);
// Tells the view something about the document of this tag; nothing comes back.
void tellView(WebKitWebPage* page, std::string_view messageName, const std::string& tag);

// Sets up everything the app's own top-level document gets from the host.
void appDocumentReady(const AppDocument& document);

// The bridge entry, window.webkit.messageHandlers.sorvel.postMessage(body):
// forwards body into the bridge's world tagged with the document.
void installPageBridge(const AppDocument& document);

// alert, confirm and prompt of the document announce themselves to the view,
// which shows dialogs for nothing else.
void installDialogTickets(const AppDocument& document);

// The frozen globalThis.sorvelBytes, through which the page hands the app the
// raw bytes of a file to save: each chunk goes over as a sealed memfd, named
// with the document. Its calls are refused once the document is no longer the
// page's current one.
void installByteChannel(const AppDocument& document);

// The frozen globalThis.sorvelProcessors: how many processors this web
// process may run on (its CPU affinity), which the page sizes its workers by.
void installProcessorCount(const AppDocument& document);

// For every other document a frame gets: the same entry, always refusing.
void installRefusingBridge(JSCContext* pageContext);

// The engine's handler in the bridge's world (the same world the view
// registered the handler in).
WebKitScriptWorld* bridgeWorld();

}  // namespace sorvel::webprocess
