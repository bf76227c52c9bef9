#include "gtk/app/app_config.hpp"

#include <glib.h>

#include "app/constants.hpp"
#include "gtk/app/resource_paths.hpp"
#include "gtk/app/settings_store.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

AppConfig productionConfig() {
  GCharPtr data(g_build_filename(g_get_user_data_dir(), "sorvel-voiceover", nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "sorvel-voiceover", nullptr));
  return {
      .webRoot = webRootFolder(),
      .webExtensionsFolder = webExtensionsFolder(),
      .settingsFile = SettingsStore::defaultFile(),
      .dataFolder = data.get(),
      .cacheFolder = cache.get(),
      .startURL = std::string(app::startURL),
      .makeServices = makeProductionServices,
  };
}

}  // namespace sorvel::gtk
