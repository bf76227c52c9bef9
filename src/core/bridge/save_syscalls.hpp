#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sorvel::bridge {

// The system calls a save makes, so tests can inject a failure at each step.
// Every call returns a value >= 0 on success and -errno on failure.
class SaveSyscalls {
 public:
  virtual ~SaveSyscalls() = default;
  virtual int openFolder(const char* path);
  // An unnamed file in the folder (O_TMPFILE): a crash leaves nothing behind.
  virtual int openUnnamed(int folder);
  // A new file under a name that must not exist yet (O_EXCL).
  virtual int openNamed(int folder, const char* name);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  // Starts write-back of a range without waiting, so the disk works while we decode.
  virtual int startWriteback(int fd, off_t offset, off_t size);
  virtual int fsync(int fd);
  // Gives an unnamed file a name; fails with -EEXIST instead of replacing.
  virtual int linkUnnamed(int fd, int folder, const char* name);
  // Renames within the folder; fails with -EEXIST instead of replacing.
  virtual int renameNoReplace(int folder, const char* from, const char* to);
  virtual int link(int folder, const char* from, const char* to);
  virtual int unlink(int folder, const char* name);
  virtual int close(int fd);

  static SaveSyscalls& real();
};

}  // namespace sorvel::bridge
