#include "integrations/file_url.hpp"

#include <string_view>

namespace sorvel::integrations {
namespace {

bool keptInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kKept = "-._~/!$&'()*+,;=:@";
  return kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string absolutePath(std::string_view path, std::string_view currentDir) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string joined(currentDir);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

std::string fileURL(std::string_view absolutePath) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolutePath.size() * 3);
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInPath(c)) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace sorvel::integrations
