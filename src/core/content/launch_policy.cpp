#include "content/launch_policy.hpp"

#include <string>

#include "content/navigation_policy.hpp"

namespace sorvel::content {

bool isLaunchableAddress(std::string_view url) {
  const auto scheme = urlScheme(url);
  if (!scheme) return false;
  std::string lower(*scheme);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower != "http" && lower != "https" && lower != "mailto") return false;
  // A web address names a host.
  return lower == "mailto" || url.substr(scheme->size()).starts_with("://");
}

bool GestureGate::takeLaunch(bool engineSaysUserGesture) {
  if (!engineSaysUserGesture || !pending_) return false;
  pending_ = false;
  return true;
}

}  // namespace sorvel::content
