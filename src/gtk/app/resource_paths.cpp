#include "gtk/app/resource_paths.hpp"

#include <glib.h>

#include "content/scheme_mapping.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

std::string executableFolder() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return ".";
  GCharPtr folder(g_path_get_dirname(exe.get()));
  return folder.get();
}

std::string webRootFolder() {
  return content::standardizePath(executableFolder() + "/../share/sorvel-voiceover/web");
}

std::string webExtensionsFolder() {
  return content::standardizePath(executableFolder() + "/../lib/sorvel-voiceover/web-extensions");
}

}  // namespace sorvel::gtk
