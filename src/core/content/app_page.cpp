#include "content/app_page.hpp"

#include "app/constants.hpp"

namespace sorvel::content {

bool isAppPage(std::string_view uri) {
  const std::string_view scheme = app::contentScheme;
  if (uri.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return uri.substr(scheme.size()).starts_with("://app/");
}

}  // namespace sorvel::content
