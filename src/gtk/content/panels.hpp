#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace sorvel::gtk {

// The page's file inputs get the desktop's file chooser for audio and video files;
// its alerts become a modal message on `window`. Confirmations and prompts keep
// the web view's own behaviour.
void connectPanels(WebKitWebView* web, GtkWindow* window);

}  // namespace sorvel::gtk
