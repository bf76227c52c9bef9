#include "gtk/app/bridge_service_set.hpp"
#include "gtk/bridge/fallback_services.hpp"

namespace sorvel::gtk {

BridgeServiceSet makeProductionServices() {
  return {makeFallbackUserFolders(), makeFallbackDesktop(), makeFallbackFinalCut(),
          makeFallbackNotifier()};
}

}  // namespace sorvel::gtk
