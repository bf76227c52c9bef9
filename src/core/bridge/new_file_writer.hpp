#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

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

// Writes a new file into folder without ever replacing anything: the bytes go
// to a temporary file that is synced to disk and then published under the
// first free name of fileName, fileName-2, ... (as uniqueURL numbers them); a
// name taken meanwhile by someone else moves on to the next. On failure no
// file is left under any final name and the temporary file is gone.
NewFileResult writeNewFile(const std::filesystem::path& folder, std::string_view fileName,
                           const ChunkSource& source, SaveSyscalls& sys = SaveSyscalls::real(),
                           std::size_t chunkSize = 1 << 20);

}  // namespace sorvel::bridge
