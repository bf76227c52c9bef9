#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>

#include "content/dropped_files.hpp"

namespace sorvel::gtk {

// Takes files dropped anywhere on `area` before the engine does: the engine
// gives a page no access to dropped files, and would rather load them in the
// window. While files are dragged over the window the page gets
// "sorvel-file-drag" events ({ over }); a drop brings one
// "sorvel-dropped-files" event with each regular local file's { name, type,
// size, url }, the url being the file's own address under the app's scheme.
// Drops reach the page only while `showsAppPage` holds.
void installFileDrop(GtkWidget* area, WebKitWebView* web, content::DroppedFiles& dropped,
                     std::function<bool()> showsAppPage);

}  // namespace sorvel::gtk
