#pragma once

#include <string>
#include <string_view>

namespace sorvel::integrations {

// `path` made absolute: a path not starting with "/" is taken relative to
// `currentDir`. Nothing else is normalised ("..", "." and doubled slashes stay).
std::string absolutePath(std::string_view path, std::string_view currentDir);

// "file://" + the absolute path, percent-encoded byte by byte as UTF-8.
// Kept as they are: the unreserved characters (A-Z a-z 0-9 - . _ ~), "/",
// the sub-delims ! $ & ' ( ) * + , ; = and ":" "@", which a URL path may hold
// literally. Everything else, "%" included, becomes %XX (upper-case hex); a
// space becomes %20 and bytes that are not UTF-8 are encoded as they stand.
std::string fileURL(std::string_view absolutePath);

}  // namespace sorvel::integrations
