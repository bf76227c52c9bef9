#pragma once

#include <memory>

#include "bridge/bridge.hpp"

namespace sorvel::gtk {

// Plain stand-ins used until the full desktop hooks and integrations are wired
// in: folders from the XDG user dirs, addresses and folders opened with the
// default handler, a Final Cut hand-off that reports it is unavailable, and a
// notifier that shows nothing.
std::unique_ptr<bridge::UserFolders> makeFallbackUserFolders();
std::unique_ptr<bridge::Desktop> makeFallbackDesktop();
std::unique_ptr<bridge::FinalCutHandoff> makeFallbackFinalCut();
std::unique_ptr<bridge::Notifier> makeFallbackNotifier();

}  // namespace sorvel::gtk
