#include "bridge/save_syscalls.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace sorvel::bridge {

namespace {

int result(int r) { return r < 0 ? -errno : r; }

}  // namespace

int SaveSyscalls::openFolder(const char* path) {
  return result(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int SaveSyscalls::openUnnamed(int folder) {
  return result(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
}

int SaveSyscalls::openNamed(int folder, const char* name) {
  return result(::openat(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
}

ssize_t SaveSyscalls::write(int fd, const void* data, std::size_t size) {
  const ssize_t r = ::write(fd, data, size);
  return r < 0 ? -errno : r;
}

int SaveSyscalls::startWriteback(int fd, off_t offset, off_t size) {
  return result(::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE));
}

int SaveSyscalls::fsync(int fd) { return result(::fsync(fd)); }

int SaveSyscalls::linkUnnamed(int fd, int folder, const char* name) {
  // linkat with AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the /proc link does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return result(::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW));
}

int SaveSyscalls::renameNoReplace(int folder, const char* from, const char* to) {
  return result(::renameat2(folder, from, folder, to, RENAME_NOREPLACE));
}

int SaveSyscalls::link(int folder, const char* from, const char* to) {
  return result(::linkat(folder, from, folder, to, 0));
}

int SaveSyscalls::unlink(int folder, const char* name) {
  return result(::unlinkat(folder, name, 0));
}

int SaveSyscalls::close(int fd) { return result(::close(fd)); }

SaveSyscalls& SaveSyscalls::real() {
  static SaveSyscalls instance;
  return instance;
}

}  // namespace sorvel::bridge
