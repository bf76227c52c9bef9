#pragma once

#include <memory>

#include "bridge/bridge.hpp"
#include "bridge/work_queue.hpp"

namespace sorvel::gtk {

// The services the bridge calls into, owned by the app for its whole run.
// Tests hand in recording doubles instead.
struct BridgeServiceSet {
  std::unique_ptr<bridge::UserFolders> folders;
  std::unique_ptr<bridge::Desktop> desktop;
  std::unique_ptr<bridge::FinalCutHandoff> finalCut;
  std::unique_ptr<bridge::Notifier> notifier;
  // The thread that desktop launches and hand-offs wait on (shared by both).
  std::shared_ptr<bridge::WorkQueue> launches;
  // Where dropped files are opened; none: the window's drop target keeps a queue of its own.
  std::shared_ptr<bridge::WorkQueue> fileOpens;

  bridge::BridgeServices view() const { return {*folders, *desktop, *finalCut, *notifier}; }
};

// What the application uses outside tests.
BridgeServiceSet makeProductionServices();

}  // namespace sorvel::gtk
