#pragma once

#include <filesystem>
#include <memory>

#include "bridge/bridge.hpp"
#include "bridge/work_queue.hpp"

namespace sorvel::gtk {

// Hands a saved take to the video editor found in the desktop-entry registry;
// the lookup, the document and the start run on `launches`.
std::unique_ptr<bridge::FinalCutHandoff> makeFinalCutHandoff(
    std::shared_ptr<bridge::WorkQueue> launches);

// Posts desktop notifications through the script runner installed beside the app.
std::unique_ptr<bridge::Notifier> makeNotifier();
// The same with a runner of the caller's choice.
std::unique_ptr<bridge::Notifier> makeNotifier(std::filesystem::path scriptRunner);

}  // namespace sorvel::gtk
