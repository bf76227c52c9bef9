#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"

namespace sorvel::bridge {

// Where the voice-over folder belongs; looks at nothing and creates nothing.
std::filesystem::path voiceOverFolder(const UserFolders& folders);

// The voice-over folder: appName inside the user's Music folder (home/"Music"
// when the desktop names none). Creates it with missing parents; a failure is
// ignored here and surfaces at the caller's write.
std::filesystem::path outDir(const UserFolders& folders);

// Makes a proposed file name safe as one path component: each of / : \ ? % * | " < >
// becomes "-"; an empty name becomes "Sorvel_Voiceover.wav". Nothing else changes.
std::string safeName(std::string_view name);

// A file name split for numbering: take.wav -> take + wav; .wav, take and take.
// have no extension.
struct NameParts {
  std::string base;
  std::string extension;  // empty: no extension
};
NameParts splitName(std::string_view fileName);

// The n-th candidate for a name: n == 1 is the name itself, then base-n.ext.
std::string numberedName(const NameParts& parts, std::uint64_t n);

// True when anything exists at path (symbolic links followed). A path that
// cannot be examined counts as free.
bool isTaken(const std::filesystem::path& path);

// True for a folder or a link to one.
bool isFolder(const std::filesystem::path& path);

// The first of file, file's base-2.ext, base-3.ext, ... at which nothing exists.
// Only looks; reserves nothing.
std::filesystem::path uniqueURL(const std::filesystem::path& file);

}  // namespace sorvel::bridge
