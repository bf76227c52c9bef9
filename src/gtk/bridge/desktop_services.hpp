#pragma once

#include <memory>

#include "bridge/bridge.hpp"

namespace sorvel::gtk {

// The user's Music and home folders as GLib knows them (XDG user dirs).
std::unique_ptr<bridge::UserFolders> makeUserFolders();

// Opens addresses with the default handler (GIO) and reveals files through the
// freedesktop file manager service; both fire and forget.
std::unique_ptr<bridge::Desktop> makeDesktop();

}  // namespace sorvel::gtk
