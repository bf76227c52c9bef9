#pragma once

#include <string_view>

#include "app/constants.hpp"

namespace sorvel::content {

// True for addresses served by the app's own content scheme (compared without
// regard to case, as URL schemes are).
inline bool isAppContentURI(std::string_view uri) {
  const std::string_view scheme = app::contentScheme;
  if (uri.size() <= scheme.size() || uri[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace sorvel::content
