#include "gtk/app/bridge_service_set.hpp"
#include "gtk/bridge/fallback_services.hpp"
#include "gtk/integrations/host_integrations.hpp"

namespace sorvel::gtk {

BridgeServiceSet makeProductionServices() {
  return {makeFallbackUserFolders(), makeFallbackDesktop(), makeFinalCutHandoff(),
          makeNotifier()};
}

}  // namespace sorvel::gtk
