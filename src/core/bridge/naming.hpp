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

// Makes a proposed file name safe as one path component: NUL and each of
// / : \ ? % * | " < > becomes "-"; an empty name becomes "Sorvel_Voiceover.wav".
// Nothing else changes (lengths are the numbering's concern, below).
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

// Numbering stops here: a name with that many variants taken gets no more.
inline constexpr std::uint64_t maxNameNumber = 9999;

// The n-th candidate, made to fit nameMax bytes: the base (and, when it alone
// leaves no room, the extension) is shortened at a UTF-8 character boundary so
// that the "-n" and the extension still fit. Names that fit stay as they are.
std::string numberedNameWithin(const NameParts& parts, std::uint64_t n, std::size_t nameMax);

// Length of the longest prefix of text of at most maxBytes that ends on a UTF-8
// character boundary.
std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes);

// The longest file name the folder's file system takes, in bytes (255 when it
// cannot say).
std::size_t folderNameMax(const std::filesystem::path& folder);

// True when anything exists at path (symbolic links followed). A path that
// cannot be examined counts as free.
bool isTaken(const std::filesystem::path& path);

// True for a folder or a link to one.
bool isFolder(const std::filesystem::path& path);

}  // namespace sorvel::bridge
