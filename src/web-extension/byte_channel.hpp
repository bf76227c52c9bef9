#pragma once

#include <webkit/webkit-web-process-extension.h>

namespace sorvel::webprocess {

// Gives the app's own top-level document the frozen globalThis.sorvelBytes,
// through which the page hands the app raw bytes of a file to save: each chunk
// goes over as a sealed memfd. Call it when the main frame's window object is
// cleared for the app's own page; anything else is ignored. Sessions started
// by an earlier document of the page are refused from then on.
void installByteChannel(WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world);

}  // namespace sorvel::webprocess
