#include "content/dropped_files.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <utility>

namespace sorvel::content {

std::string randomToken() {
  // libstdc++'s random_device reads the kernel's random source on Linux.
  std::random_device source;
  constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = source();
    for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(word >> shift) & 0xF];
  }
  return token;
}

DroppedFiles::DroppedFiles(std::function<std::string()> newToken)
    : newToken_(newToken ? std::move(newToken) : randomToken) {}

std::string DroppedFiles::add(std::string absolutePath) {
  std::string urlPath = std::string(kFolder) + newToken_();
  entries_.push_back({urlPath, std::move(absolutePath)});
  if (entries_.size() > kKept) entries_.pop_front();
  return urlPath;
}

std::optional<std::string> DroppedFiles::find(std::string_view decodedPath) const {
  // Exact matches only: a token is never a prefix of a path into the disk.
  for (const auto& entry : entries_) {
    if (entry.urlPath == decodedPath) return entry.file;
  }
  return std::nullopt;
}

}  // namespace sorvel::content
