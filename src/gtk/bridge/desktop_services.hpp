#pragma once

#include <memory>

#include "bridge/bridge.hpp"
#include "bridge/work_queue.hpp"

namespace sorvel::gtk {

// The user's Music and home folders as GLib knows them (XDG user dirs).
std::unique_ptr<bridge::UserFolders> makeUserFolders();

// Opens addresses with the default handler (GIO) and reveals files through the
// freedesktop file manager service, else by opening their folder. Launches
// run on `launches`, never on the main loop.
std::unique_ptr<bridge::Desktop> makeDesktop(std::shared_ptr<bridge::WorkQueue> launches);

}  // namespace sorvel::gtk
