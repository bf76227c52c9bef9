#include "gtk/app/bridge_service_set.hpp"
#include "gtk/bridge/desktop_services.hpp"
#include "gtk/integrations/host_integrations.hpp"
#include "gtk/support/main_loop_work.hpp"

namespace sorvel::gtk {

namespace {
// Launches waiting at once; beyond them a flood is refused with an error.
constexpr std::size_t launchQueueCapacity = 8;
}  // namespace

BridgeServiceSet makeProductionServices() {
  std::shared_ptr<bridge::WorkQueue> launches = makeMainLoopWorkQueue(launchQueueCapacity);
  return {makeUserFolders(), makeDesktop(launches), makeFinalCutHandoff(launches), makeNotifier(),
          launches};
}

}  // namespace sorvel::gtk
