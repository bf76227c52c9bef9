#include "gtk/app/bridge_service_set.hpp"
#include "gtk/bridge/desktop_services.hpp"
#include "gtk/integrations/host_integrations.hpp"

namespace sorvel::gtk {

BridgeServiceSet makeProductionServices() {
  return {makeUserFolders(), makeDesktop(), makeFinalCutHandoff(), makeNotifier()};
}

}  // namespace sorvel::gtk
