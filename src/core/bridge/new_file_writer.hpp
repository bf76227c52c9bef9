#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "bridge/save_syscalls.hpp"

namespace sorvel::bridge {

// Fills the buffer with the next bytes of the file and returns how many; 0 ends it.
using ChunkSource = std::function<std::size_t(std::span<std::uint8_t>)>;

struct NewFileResult {
  std::filesystem::path path;  // the published file, when error == 0
  int error = 0;               // errno of the step that failed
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
