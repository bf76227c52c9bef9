#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/leftover_files.hpp"
#include "bridge/save_syscalls.hpp"

namespace sorvel::bridge {

// Fills the buffer with the next bytes of the file and returns how many; 0 ends
// it, nullopt means the bytes turned out to be bad and the file is dropped.
using ChunkSource = std::function<std::optional<std::size_t>(std::span<std::uint8_t>)>;

struct NewFileResult {
  std::filesystem::path path;  // the published file, when error == 0
  int error = 0;               // errno of the step that failed
  bool badSource = false;      // the source gave up; nothing was published
};

// A new file in the making: an unnamed temporary file in the folder (a named
// hidden one of the app's own where the file system has no O_TMPFILE) that takes bytes as they
// come and is then published under a free name, or discarded. Destroying it
// unpublished leaves nothing behind.
class PendingFile {
 public:
  // Opens the folder and a temporary file in it; nullptr and errno on failure.
  static std::unique_ptr<PendingFile> open(const std::filesystem::path& folder, SaveSyscalls& sys,
                                           int& error);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends bytes; 0 or the errno of the failed write. After a failure the
  // file is only good for discarding.
  int append(const std::uint8_t* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  // Syncs the bytes, publishes them under the first free name of fileName,
  // fileName-2, ... without replacing anything and syncs the folder. Once
  // called, the file is spent whatever the outcome; on failure nothing stays.
  NewFileResult publish(std::string_view fileName);

 private:
  PendingFile(SaveSyscalls& sys, std::filesystem::path folder, int folderFd)
      : sys_(sys), folder_(std::move(folder)), folderFd_(folderFd) {}
  void discard();

  SaveSyscalls& sys_;
  std::filesystem::path folder_;
  int folderFd_ = -1;
  int fd_ = -1;
  std::string tempName_;  // empty for an unnamed file
  PartialClaim claim_;    // the named file's name, while it is this save's
  std::uint64_t size_ = 0;
};

// Writes a new file into folder without ever replacing anything: the bytes go
// to a temporary file that is synced to disk and then published under the
// first free name of fileName, fileName-2, ... (numberedNameWithin); a
// name taken meanwhile by someone else moves on to the next. On failure no
// file is left under any final name and the temporary file is gone.
NewFileResult writeNewFile(const std::filesystem::path& folder, std::string_view fileName,
                           const ChunkSource& source, SaveSyscalls& sys = SaveSyscalls::real(),
                           std::size_t chunkSize = 1 << 20);

}  // namespace sorvel::bridge
