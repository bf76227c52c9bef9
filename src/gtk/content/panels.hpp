#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace sorvel::gtk {

// The page's file inputs get the desktop's file chooser for audio and video files;
// its alerts become a modal message on the window the view is in, and the
// question before leaving a page that asks for it (a recording runs) a German
// one. Confirmations and prompts keep the web view's own behaviour.
void connectPanels(WebKitWebView* web);

// Whether the question before leaving the page is open now.
bool askingBeforeLeaving();

}  // namespace sorvel::gtk
