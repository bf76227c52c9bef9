#include "bridge/leftover_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>

namespace sorvel::bridge {
namespace {

constexpr std::size_t hexDigits = 16;

std::mutex& claimsMutex() {
  static std::mutex m;
  return m;
}
std::set<std::string>& claims() {
  static std::set<std::string> names;
  return names;
}
bool claimed(const std::string& name) {
  const std::lock_guard lock(claimsMutex());
  return claims().contains(name);
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::string newPartialName() {
  std::random_device random;
  static constexpr char hex[] = "0123456789abcdef";
  std::string name(partialPrefix);
  for (std::size_t i = 0; i < hexDigits; i += 8) {
    const std::uint32_t word = random();
    for (int shift = 28; shift >= 0; shift -= 4) name += hex[(word >> shift) & 0xF];
  }
  name += partialSuffix;
  return name;
}

bool isPartialName(std::string_view name) {
  if (name.size() != partialPrefix.size() + hexDigits + partialSuffix.size()) return false;
  if (!name.starts_with(partialPrefix) || !name.ends_with(partialSuffix)) return false;
  for (char c : name.substr(partialPrefix.size(), hexDigits))
    if (!isLowerHex(c)) return false;
  return true;
}

PartialClaim::PartialClaim(std::string name) : name_(std::move(name)) {
  const std::lock_guard lock(claimsMutex());
  claims().insert(name_);
}

PartialClaim::~PartialClaim() {
  if (name_.empty()) return;
  const std::lock_guard lock(claimsMutex());
  claims().erase(name_);
}

PartialClaim::PartialClaim(PartialClaim&& other) noexcept : name_(std::move(other.name_)) {
  other.name_.clear();
}

PartialClaim& PartialClaim::operator=(PartialClaim&& other) noexcept {
  if (this != &other) {
    PartialClaim old(std::move(*this));
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

int lockPartial(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

std::size_t removeLeftovers(const std::filesystem::path& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  const int listFd = ::dup(dirFd);
  std::unique_ptr<DIR, DirCloser> dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr);
  if (!dir && listFd >= 0) ::close(listFd);
  std::size_t removed = 0;
  while (dir) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const std::string name = entry->d_name;
    if (!isPartialName(name) || claimed(name)) continue;
    const int fd =
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info {};
    struct stat now {};
    // Held: a save of some process writes it. Removed only if the name still
    // leads to the file that was checked.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && lockPartial(fd) == 0 &&
        ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == info.st_ino && now.st_dev == info.st_dev &&
        ::unlinkat(dirFd, name.c_str(), 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::close(dirFd);
  return removed;
}

}  // namespace sorvel::bridge
