#pragma once

#include <optional>
#include <string>

namespace sorvel::content {

// Reads a whole regular file, but only if the file actually opened lies inside
// root once every symbolic link on both sides is resolved. The check runs on
// the open descriptor, so a link swapped in between check and read cannot lead
// outside. Nothing for a missing file, a folder, an unreadable file, or a file
// outside root.
std::optional<std::string> readFileInside(const std::string& root, const std::string& file);

}  // namespace sorvel::content
