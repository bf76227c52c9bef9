#include "content/navigation_policy.hpp"

#include <string>

#include "content/app_page.hpp"

namespace sorvel::content {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string_view> urlScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = url.substr(0, colon);
  if (!isAlpha(scheme.front())) return std::nullopt;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return scheme;
}

NavigationDecision decideNavigation(std::optional<std::string_view> url, bool isLinkClick) {
  if (!url || !isLinkClick) return NavigationDecision::Allow;
  const auto scheme = urlScheme(*url);
  if (scheme && (*scheme == "http" || *scheme == "https")) {
    return NavigationDecision::OpenExternallyAndCancel;
  }
  return NavigationDecision::Allow;
}

bool isResponselessDocument(std::optional<std::string_view> url) {
  if (!url) return false;
  const auto scheme = urlScheme(*url);
  if (!scheme) return false;
  std::string lower(*scheme);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "data") return true;
  return lower == "about" && url->substr(scheme->size() + 1) != "srcdoc";
}

bool mainFrameMayShow(std::optional<std::string_view> url) { return url && isAppPage(*url); }

std::optional<std::string> newWindowAddress(std::optional<std::string_view> url) {
  if (!url || url->empty()) return std::nullopt;
  return std::string(*url);
}

}  // namespace sorvel::content
