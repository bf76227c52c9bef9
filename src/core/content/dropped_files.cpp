#include "content/dropped_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

PinnedFile::~PinnedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<PinnedFile> pinDroppedFile(const std::string& absolutePath) {
  struct stat link {};
  if (::lstat(absolutePath.c_str(), &link) != 0) return nullptr;
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!S_ISLNK(link.st_mode)) flags |= O_NOFOLLOW;
  int fd = -1;
  do {
    fd = ::open(absolutePath.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const auto slash = absolutePath.rfind('/');
  return std::make_shared<PinnedFile>(
      fd, static_cast<std::uint64_t>(info.st_size),
      slash == std::string::npos ? absolutePath : absolutePath.substr(slash + 1));
}

DroppedFiles::DroppedFiles(std::function<std::string()> newToken)
    : newToken_(newToken ? std::move(newToken) : randomToken) {}

std::string DroppedFiles::add(std::shared_ptr<PinnedFile> file) {
  std::string urlPath = std::string(kFolder) + newToken_();
  entries_.insert_or_assign(urlPath, std::move(file));
  return urlPath;
}

std::shared_ptr<PinnedFile> DroppedFiles::find(std::string_view decodedPath) const {
  // Exact matches only: a token is never a prefix of a path into the disk.
  const auto found = entries_.find(decodedPath);
  return found == entries_.end() ? nullptr : found->second;
}

}  // namespace sorvel::content
