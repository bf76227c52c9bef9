// Any address either maps to a path strictly inside the root, free of dot
// segments and empty segments, or fails.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/scheme_mapping.hpp"
#include "content/url_path.hpp"

namespace {

constexpr std::string_view root = "/srv/app/web";

bool wellFormedInside(const std::string& file) {
  if (!file.starts_with(std::string(root) + "/")) return false;
  if (file.find('\0') != std::string::npos) return false;
  std::size_t start = 1;
  while (start <= file.size()) {
    auto end = file.find('/', start);
    if (end == std::string::npos) end = file.size();
    const auto segment = std::string_view(file).substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const std::string& url : {input, "sorvel-app://app/" + input}) {
    const auto path = sorvel::content::decodedURLPath(url);
    if (!path) continue;
    const auto file = sorvel::content::mapContentPath(root, *path);
    if (file && !wellFormedInside(*file)) std::abort();
  }
  return 0;
}
