#include "app/website.hpp"

#include <algorithm>
#include <cctype>

namespace sorvel::app {

std::optional<std::string> httpsHost(std::string_view address) {
  constexpr std::string_view prefix = "https://";
  if (address.size() < prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return std::nullopt;
  }
  if (std::any_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == '\\';
      })) {
    return std::nullopt;
  }
  std::string_view authority = address.substr(prefix.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // "https://trusted@elsewhere" would show one host and open another.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host.empty()) return std::nullopt;
  std::string lowered(host);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::string websiteFromSetting(std::optional<std::string_view> configured) {
  if (configured && httpsHost(*configured)) return std::string(*configured);
  return std::string(defaultWebsite);
}

}  // namespace sorvel::app
