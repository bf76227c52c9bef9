#pragma once

#include <string>

namespace sorvel::gtk {

// Folder of the running executable (from /proc/self/exe).
std::string executableFolder();

// <executable folder>/../share/sorvel-voiceover/web, standardised: the page's files.
std::string webRootFolder();

// <executable folder>/../lib/sorvel-voiceover/web-extensions: the web process module.
std::string webExtensionsFolder();

}  // namespace sorvel::gtk
