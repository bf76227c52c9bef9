#pragma once

#include <memory>

#include "bridge/bridge.hpp"

namespace sorvel::gtk {

// The services the bridge calls into, owned by the app for its whole run.
// Tests hand in recording doubles instead.
struct BridgeServiceSet {
  std::unique_ptr<bridge::UserFolders> folders;
  std::unique_ptr<bridge::Desktop> desktop;
  std::unique_ptr<bridge::FinalCutHandoff> finalCut;
  std::unique_ptr<bridge::Notifier> notifier;

  bridge::BridgeServices view() const { return {*folders, *desktop, *finalCut, *notifier}; }
};

// What the application uses outside tests.
BridgeServiceSet makeProductionServices();

}  // namespace sorvel::gtk
