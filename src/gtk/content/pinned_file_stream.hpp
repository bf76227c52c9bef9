#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "content/dropped_files.hpp"

namespace sorvel::gtk {

// A stream of exactly the pinned file's bytes from its start, read with
// pread, so several readers never share an offset. It has no asynchronous
// reads of its own, so GIO runs each read on a worker thread: a slow disk
// never holds up the window. A file that has shrunk or can no longer be read
// ends the stream with a German error naming it.
GInputStream* pinnedFileStreamNew(std::shared_ptr<content::PinnedFile> file, std::string name);

}  // namespace sorvel::gtk
