#include "bridge/naming.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  // NUL would cut the name the system sees short of the one replied.
  // All eleven are ASCII, so a byte-wise pass over UTF-8 matches whole code points
  // and leaves any following combining mark alone.
  for (char& c : safe) {
    switch (c) {
      case '\0':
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
  if (n > 1) {
    name += '-';
    name += std::to_string(n);
  }
  if (!parts.extension.empty()) {
    name += '.';
    name += parts.extension;
  }
  return name;
}

std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t end = maxBytes;
  // Back off continuation bytes (10xxxxxx) to the start of their character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string numberedNameWithin(const NameParts& parts, std::uint64_t n, std::size_t nameMax) {
  std::string name = numberedName(parts, n);
  if (name.size() <= nameMax) return name;
  // Appended rather than "-" + to_string(n): GCC 12 at -O3 reports a false
  // -Wrestrict overlap for that operator+ form.
  std::string suffix;
  if (n > 1) suffix.append("-").append(std::to_string(n));
  NameParts fitted = parts;
  // An extension that leaves no room for a base gets shortened too.
  const std::size_t fixedRoom = suffix.size() + 1;  // at least one byte of base
  if (!fitted.extension.empty() && fitted.extension.size() + 1 + fixedRoom > nameMax) {
    const std::size_t room = nameMax > fixedRoom + 1 ? (nameMax - fixedRoom - 1) / 2 : 0;
    fitted.extension.resize(utf8Prefix(fitted.extension, room));
  }
  const std::size_t extRoom = fitted.extension.empty() ? 0 : fitted.extension.size() + 1;
  const std::size_t baseRoom =
      nameMax > extRoom + suffix.size() ? nameMax - extRoom - suffix.size() : 0;
  fitted.base.resize(utf8Prefix(fitted.base, baseRoom));
  return numberedName(fitted, n);
}

std::size_t folderNameMax(const fs::path& folder) {
  errno = 0;
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // No answer (or no limit): the common 255 bytes.
  return max > 0 ? static_cast<std::size_t>(max) : 255;
}

bool isFolder(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isTaken(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace sorvel::bridge
