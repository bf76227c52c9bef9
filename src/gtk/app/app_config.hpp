#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gtk/app/bridge_service_set.hpp"

namespace sorvel::gtk {

// Where the app finds and keeps things. The product fills it from the
// executable's location and the XDG folders; tests may point it elsewhere.
struct AppConfig {
  std::string webRoot;              // folder served under the content scheme
  std::string webExtensionsFolder;  // web process module that guards the bridge
  std::string settingsFile;         // window state, zoom
  std::string dataFolder;           // page storage (local storage, IndexedDB, cookies)
  std::string cacheFolder;
  std::string startURL;  // page loaded at the end of launching
  std::function<BridgeServiceSet()> makeServices;
  // Window tests: the engine's fake microphone and camera instead of real
  // devices, and an answer standing for the user's to the microphone question.
  bool mockCaptureDevices = false;
  std::optional<bool> microphoneAnswer;
};

AppConfig productionConfig();

}  // namespace sorvel::gtk
