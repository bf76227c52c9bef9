#include "bridge/naming.hpp"

#include <sys/stat.h>

#include <system_error>

#include "app/constants.hpp"

namespace sorvel::bridge {

namespace fs = std::filesystem;

fs::path voiceOverFolder(const UserFolders& folders) {
  auto music = folders.musicFolder();
  return (music ? *music : folders.homeFolder() / "Music") / app::appName;
}

fs::path outDir(const UserFolders& folders) {
  fs::path dir = voiceOverFolder(folders);
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  return dir;
}

std::string safeName(std::string_view name) {
  if (name.empty()) return "Sorvel_Voiceover.wav";
  std::string safe(name);
  // All ten are ASCII, so a byte-wise pass over UTF-8 matches whole code points
  // and leaves any following combining mark alone.
  for (char& c : safe) {
    switch (c) {
      case '/':
      case ':':
      case '\\':
      case '?':
      case '%':
      case '*':
      case '|':
      case '"':
      case '<':
      case '>':
        c = '-';
        break;
      default:
        break;
    }
  }
  return safe;
}

NameParts splitName(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) {
    return {std::string(fileName), {}};
  }
  return {std::string(fileName.substr(0, dot)), std::string(fileName.substr(dot + 1))};
}

std::string numberedName(const NameParts& parts, std::uint64_t n) {
  std::string name = parts.base;
  if (n > 1) name += "-" + std::to_string(n);
  if (!parts.extension.empty()) name += "." + parts.extension;
  return name;
}

bool isFolder(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isTaken(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

fs::path uniqueURL(const fs::path& file) {
  if (!isTaken(file)) return file;
  const NameParts parts = splitName(file.filename().native());
  const fs::path folder = file.parent_path();
  for (std::uint64_t n = 2;; ++n) {
    fs::path candidate = folder / numberedName(parts, n);
    if (!isTaken(candidate)) return candidate;
  }
}

}  // namespace sorvel::bridge
