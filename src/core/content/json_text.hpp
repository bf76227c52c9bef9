#pragma once

#include <string>
#include <string_view>

namespace sorvel::content {

// `text` (UTF-8) as a JSON string literal, quotes included, safe to place in a
// script as a value: quotes, backslashes, control characters and the two line
// separators JavaScript once treated as line ends are escaped.
std::string jsonString(std::string_view text);

}  // namespace sorvel::content
