#pragma once

#include <string_view>

namespace sorvel::bridge {

// True for an absolute URI reference: scheme ":" followed by URI characters
// only (unreserved, reserved, "%" with two hex digits), with at most one "#".
// The desktop can open nothing else, so "open" ignores every other text.
bool isAbsoluteURI(std::string_view text);

}  // namespace sorvel::bridge
