#include "bridge/new_file_writer.hpp"

#include <cerrno>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "bridge/error_text.hpp"
#include "bridge/naming.hpp"

namespace sorvel::bridge {

namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  Fd(SaveSyscalls& sys, int fd) : sys_(sys), fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) sys_.close(fd_);
  }
  int get() const { return fd_; }

 private:
  SaveSyscalls& sys_;
  int fd_;
};

// Where the bytes sit before they are published.
struct TempFile {
  int fd = -1;
  std::string name;  // empty for an unnamed file
};

bool unnamedUnsupported(int err) {
  // File systems without O_TMPFILE answer EOPNOTSUPP; older kernels EISDIR or EINVAL.
  return err == -EOPNOTSUPP || err == -EISDIR || err == -EINVAL;
}

int openTemp(SaveSyscalls& sys, int folder, TempFile& temp) {
  const int fd = sys.openUnnamed(folder);
  if (fd >= 0 || !unnamedUnsupported(fd)) {
    temp.fd = fd;
    return fd < 0 ? fd : 0;
  }
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".Sorvel-";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    name += ".part";
    const int named = sys.openNamed(folder, name.c_str());
    if (named == -EEXIST) continue;
    if (named < 0) return named;
    temp = {named, std::move(name)};
    return 0;
  }
  return -EEXIST;
}

// Not an errno: tells writeNewFile that the source failed.
constexpr int badSourceMark = -0x10000;

int writeAll(SaveSyscalls& sys, int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = sys.write(fd, data, size);
    if (written == -EINTR) continue;
    if (written < 0) return static_cast<int>(written);
    if (written == 0) return -EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int writeChunk(SaveSyscalls& sys, int fd, const std::uint8_t* data, std::size_t size,
               off_t offset) {
  if (int err = writeAll(sys, fd, data, size)) return err;
  // Only a hint that lets the disk start early: a failure shows up at fsync.
  sys.startWriteback(fd, offset, static_cast<off_t>(size));
  return 0;
}

// Decodes and writes one chunk after the other through one reused buffer; the
// write-back hint after each chunk lets the disk work while the next one is made.
// (A writer thread measured slower here: the decoding competes for the cores.)
int writeBody(SaveSyscalls& sys, int fd, const ChunkSource& source, std::size_t chunkSize) {
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunkSize);
  off_t offset = 0;
  for (;;) {
    const std::optional<std::size_t> next = source({buffer.get(), chunkSize});
    if (!next) return badSourceMark;
    if (*next == 0) return 0;
    if (int err = writeChunk(sys, fd, buffer.get(), *next, offset)) return err;
    offset += static_cast<off_t>(*next);
  }
}

int publish(SaveSyscalls& sys, int folder, const TempFile& temp, const std::string& name) {
  if (temp.name.empty()) return sys.linkUnnamed(temp.fd, folder, name.c_str());
  int err = sys.renameNoReplace(folder, temp.name.c_str(), name.c_str());
  if (err != -EINVAL && err != -ENOSYS) return err;
  // No RENAME_NOREPLACE on this file system: link refuses an existing name too.
  err = sys.link(folder, temp.name.c_str(), name.c_str());
  if (err == 0) sys.unlink(folder, temp.name.c_str());
  return err;
}

// Publishes under the first free numbered name that fits the folder's file
// system; returns 0 and the name, or -errno (-noFreeNameError when every
// number up to the limit is taken).
int publishUnique(SaveSyscalls& sys, const fs::path& folder, int folderFd, const TempFile& temp,
                  std::string_view fileName, std::string& published) {
  const NameParts parts = splitName(fileName);
  const std::size_t nameMax = folderNameMax(folder);
  for (std::uint64_t n = 1; n <= maxNameNumber; ++n) {
    std::string name = numberedNameWithin(parts, n, nameMax);
    if (isTaken(folder / name)) continue;
    // EEXIST also covers what the look could not see, such as a dangling link.
    const int err = publish(sys, folderFd, temp, name);
    if (err == -EEXIST) continue;
    if (err < 0) return err;
    published = std::move(name);
    return 0;
  }
  return -noFreeNameError;
}

}  // namespace

NewFileResult writeNewFile(const fs::path& folder, std::string_view fileName,
                           const ChunkSource& source, SaveSyscalls& sys, std::size_t chunkSize) {
  const int folderFd = sys.openFolder(folder.c_str());
  if (folderFd < 0) return {{}, -folderFd};
  Fd folderGuard(sys, folderFd);

  TempFile temp;
  if (int err = openTemp(sys, folderFd, temp)) return {{}, -err};
  Fd tempGuard(sys, temp.fd);
  auto fail = [&](int err) {
    if (!temp.name.empty()) sys.unlink(folderFd, temp.name.c_str());
    return NewFileResult{{}, -err};
  };

  int err = 0;
  try {
    err = writeBody(sys, temp.fd, source, chunkSize);
  } catch (const std::bad_alloc&) {
    err = -ENOMEM;
  }
  if (err) {
    NewFileResult result = fail(err == badSourceMark ? 0 : err);
    result.badSource = err == badSourceMark;
    return result;
  }
  if ((err = sys.fsync(temp.fd))) return fail(err);
  std::string published;
  if ((err = publishUnique(sys, folder, folderFd, temp, fileName, published))) return fail(err);
  // The new name must survive a crash as well as the bytes; a folder that
  // cannot be synced at all (EINVAL) has nothing to lose.
  if (err = sys.fsync(folderFd); err < 0 && err != -EINVAL) {
    sys.unlink(folderFd, published.c_str());
    return {{}, -err};
  }
  return {folder / published, 0};
}

}  // namespace sorvel::bridge
