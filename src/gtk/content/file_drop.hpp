#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>

#include "bridge/work_queue.hpp"
#include "content/dropped_files.hpp"

namespace sorvel::gtk {

// Takes files dropped anywhere on `area` before the engine does: the engine
// gives a page no access to dropped files, and would rather load them in the
// window. While files are dragged over the window the page gets
// "sorvel-file-drag" events ({ over }); a drop brings one
// "sorvel-dropped-files" event with each regular local file's { name, type,
// size, url }, the url being the file's own address under the app's scheme.
// Drops reach the page only while `showsAppPage` holds.
// The files are opened on `opens` (by default a queue of its own), never on
// the main loop; while it is full a drop is refused and the event carries a
// German `error` instead of files.
void installFileDrop(GtkWidget* area, WebKitWebView* web, content::DroppedFiles& dropped,
                     std::function<bool()> showsAppPage,
                     std::shared_ptr<bridge::WorkQueue> opens = nullptr);

}  // namespace sorvel::gtk
