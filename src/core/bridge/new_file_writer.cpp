#include "bridge/new_file_writer.hpp"

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "bridge/error_text.hpp"
#include "bridge/leftover_files.hpp"
#include "bridge/naming.hpp"

namespace sorvel::bridge {

namespace fs = std::filesystem;

namespace {

// Where the bytes sit before they are published.
struct TempFile {
  int fd = -1;
  std::string name;  // empty for an unnamed file
  PartialClaim claim;
};

bool unnamedUnsupported(int err) {
  // File systems without O_TMPFILE answer EOPNOTSUPP; older kernels EISDIR or EINVAL.
  return err == -EOPNOTSUPP || err == -EISDIR || err == -EINVAL;
}

int openTemp(SaveSyscalls& sys, const fs::path& folder, int folderFd, TempFile& temp) {
  const int fd = sys.openUnnamed(folderFd);
  if (fd >= 0 || !unnamedUnsupported(fd)) {
    temp.fd = fd;
    return fd < 0 ? fd : 0;
  }
  // A named file is left behind by a save that is killed: clear what earlier
  // runs left before adding one.
  removeLeftovers(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    PartialClaim claim(newPartialName());
    const int named = sys.openNamed(folderFd, claim.name().c_str());
    if (named == -EEXIST) continue;
    if (named < 0) return named;
    // Held for as long as the save runs, so that no other run takes it for a leftover.
    lockPartial(named);
    temp.fd = named;
    temp.name = claim.name();
    temp.claim = std::move(claim);
    return 0;
  }
  return -EEXIST;
}

int linkNew(SaveSyscalls& sys, int folder, int fd, const std::string& tempName,
            const std::string& name) {
  if (tempName.empty()) return sys.linkUnnamed(fd, folder, name.c_str());
  int err = sys.renameNoReplace(folder, tempName.c_str(), name.c_str());
  if (err != -EINVAL && err != -ENOSYS) return err;
  // No RENAME_NOREPLACE on this file system: link refuses an existing name too.
  err = sys.link(folder, tempName.c_str(), name.c_str());
  if (err == 0) sys.unlink(folder, tempName.c_str());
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
    const int err = linkNew(sys, folderFd, temp.fd, temp.name, name);
    if (err == -EEXIST) continue;
    if (err < 0) return err;
    published = std::move(name);
    return 0;
  }
  return -noFreeNameError;
}

}  // namespace

std::unique_ptr<PendingFile> PendingFile::open(const fs::path& folder, SaveSyscalls& sys,
                                               int& error) {
  error = 0;
  const int folderFd = sys.openFolder(folder.c_str());
  if (folderFd < 0) {
    error = -folderFd;
    return nullptr;
  }
  std::unique_ptr<PendingFile> file(new PendingFile(sys, folder, folderFd));
  TempFile temp;
  if (int err = openTemp(sys, folder, folderFd, temp)) {
    error = -err;
    return nullptr;
  }
  file->fd_ = temp.fd;
  file->tempName_ = std::move(temp.name);
  file->claim_ = std::move(temp.claim);
  return file;
}

PendingFile::~PendingFile() {
  discard();
  if (folderFd_ >= 0) sys_.close(folderFd_);
}

void PendingFile::discard() {
  if (fd_ < 0) return;
  if (!tempName_.empty()) sys_.unlink(folderFd_, tempName_.c_str());
  sys_.close(fd_);
  fd_ = -1;
}

int PendingFile::append(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0) return EBADF;
  const off_t offset = static_cast<off_t>(size_);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t written = sys_.write(fd_, data, left);
    if (written == -EINTR) continue;
    if (written < 0) return static_cast<int>(-written);
    if (written == 0) return EIO;
    data += written;
    left -= static_cast<std::size_t>(written);
    size_ += static_cast<std::uint64_t>(written);
  }
  // Only a hint that lets the disk start early: a failure shows up at fsync.
  if (size > 0) sys_.startWriteback(fd_, offset, static_cast<off_t>(size));
  return 0;
}

NewFileResult PendingFile::publish(std::string_view fileName) {
  if (fd_ < 0) return {{}, EBADF};
  auto fail = [&](int err) {
    discard();
    return NewFileResult{{}, -err};
  };
  if (int err = sys_.fsync(fd_)) return fail(err);
  std::string published;
  if (int err = publishUnique(sys_, folder_, folderFd_, TempFile{fd_, tempName_, {}}, fileName,
                              published)) {
    return fail(err);
  }
  // Published: the temporary name is gone, the file stays unless the folder fails.
  tempName_.clear();
  sys_.close(fd_);
  fd_ = -1;
  // The new name must survive a crash as well as the bytes; a folder that
  // cannot be synced at all (EINVAL) has nothing to lose.
  if (int err = sys_.fsync(folderFd_); err < 0 && err != -EINVAL) {
    sys_.unlink(folderFd_, published.c_str());
    return {{}, -err};
  }
  return {folder_ / published, 0};
}

NewFileResult writeNewFile(const fs::path& folder, std::string_view fileName,
                           const ChunkSource& source, SaveSyscalls& sys, std::size_t chunkSize) {
  int error = 0;
  std::unique_ptr<PendingFile> file = PendingFile::open(folder, sys, error);
  if (!file) return {{}, error};
  // Decodes and writes one chunk after the other through one reused buffer; the
  // write-back hint after each chunk lets the disk work while the next one is made.
  // (A writer thread measured slower here: the decoding competes for the cores.)
  try {
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunkSize);
    for (;;) {
      const std::optional<std::size_t> next = source({buffer.get(), chunkSize});
      if (!next) return {{}, 0, true};
      if (*next == 0) break;
      if (int err = file->append(buffer.get(), *next)) return {{}, err};
    }
  } catch (const std::bad_alloc&) {
    return {{}, ENOMEM};
  }
  return file->publish(fileName);
}

}  // namespace sorvel::bridge
