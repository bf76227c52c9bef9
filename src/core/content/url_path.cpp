#include "content/url_path.hpp"

namespace sorvel::content {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::string> decodedURLPath(std::string_view url) {
  // Scheme: up to the first ':' before any '/', '?' or '#'.
  const auto colon = url.find(':');
  if (colon != std::string_view::npos && url.find_first_of("/?#") > colon) {
    url.remove_prefix(colon + 1);
  }
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    const auto authorityEnd = url.find_first_of("/?#");
    url.remove_prefix(authorityEnd == std::string_view::npos ? url.size() : authorityEnd);
  }
  const auto pathEnd = url.find_first_of("?#");
  if (pathEnd != std::string_view::npos) url = url.substr(0, pathEnd);

  auto path = percentDecode(url);
  if (!path) return std::nullopt;
  if (path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

}  // namespace sorvel::content
