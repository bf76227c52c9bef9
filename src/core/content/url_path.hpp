#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::content {

// The percent-decoded path of an absolute URL, without scheme, host, query or
// fragment; a trailing "/" is dropped from any path longer than "/".
// Returns nothing for a malformed percent escape.
std::optional<std::string> decodedURLPath(std::string_view url);

// Decodes %XX escapes; nothing for a truncated or non-hex escape.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace sorvel::content
