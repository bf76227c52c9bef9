#include "integrations/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvel::integrations {

namespace fs = std::filesystem;

bool isPrivateFolder(const fs::path& folder) {
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

namespace {

std::optional<fs::path> usable(const fs::path& parent, const char* name) {
  if (parent.empty() || !parent.is_absolute()) return std::nullopt;
  std::error_code ignored;
  fs::create_directories(parent, ignored);
  const fs::path folder = parent / name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (isPrivateFolder(folder)) return folder;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> handoffFolder(const std::optional<fs::path>& runtimeFolder,
                                      const fs::path& cacheFolder) {
  if (runtimeFolder) {
    if (auto folder = usable(*runtimeFolder, "sorvel-voiceover")) return folder;
  }
  // Not the engine's cache folder "sorvel-voiceover", which it makes as it likes.
  return usable(cacheFolder, "sorvel-voiceover-handoff");
}

}  // namespace sorvel::integrations
