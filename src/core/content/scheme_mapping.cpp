#include "content/scheme_mapping.hpp"

#include <vector>

namespace sorvel::content {
namespace {

// Longest file name and path Linux file systems accept.
constexpr std::size_t maxNameLength = 255;
constexpr std::size_t maxPathLength = 4095;

}  // namespace

std::string standardizePath(std::string_view absolutePath) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= absolutePath.size()) {
    auto end = absolutePath.find('/', start);
    if (end == std::string_view::npos) end = absolutePath.size();
    const auto segment = absolutePath.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (auto segment : segments) {
    out.push_back('/');
    out.append(segment);
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> mapContentPath(std::string_view root, std::string_view decodedPath) {
  if (decodedPath.find('\0') != std::string_view::npos) return std::nullopt;

  std::string path(decodedPath);
  if (path.empty() || path.back() == '/') path += "index.html";
  const auto firstKept = path.find_first_not_of('/');
  const std::string_view relative = std::string_view(path).substr(firstKept);

  const std::string file = standardizePath(std::string(root) + "/" + std::string(relative));
  const std::string prefix = std::string(root) + "/";
  if (!file.starts_with(prefix)) return std::nullopt;

  if (file.size() > maxPathLength) return std::nullopt;
  std::size_t start = 1;
  while (start < file.size()) {
    auto end = file.find('/', start);
    if (end == std::string::npos) end = file.size();
    if (end - start > maxNameLength) return std::nullopt;
    start = end + 1;
  }
  return file;
}

std::string_view pathExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string contentTypeFor(std::string_view filePath, std::optional<std::string> registryMime) {
  if (pathExtension(filePath) == "webmanifest") return "application/manifest+json";
  if (registryMime && !registryMime->empty()) return std::move(*registryMime);
  return "application/octet-stream";
}

}  // namespace sorvel::content
