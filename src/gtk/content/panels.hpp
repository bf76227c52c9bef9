#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace sorvel::gtk {

// The page's file inputs get the desktop's file chooser for audio and video files;
// its alerts become a modal message on the window the view is in. Confirmations
// and prompts keep the web view's own behaviour.
void connectPanels(WebKitWebView* web);

}  // namespace sorvel::gtk
