#pragma once

#include <filesystem>
#include <optional>

namespace sorvel::integrations {

// True for a real folder (no link) owned by this process's user that nobody
// else may enter or change (no group or other permission bits).
bool isPrivateFolder(const std::filesystem::path& folder);

// The folder for documents handed to other programs: "sorvel-voiceover" in
// the runtime folder when there is one, else "sorvel-voiceover-handoff" in the
// cache folder. Created
// 0700 when missing; one that exists but belongs to someone else or is open
// to others is passed over. Nothing when neither can be had.
std::optional<std::filesystem::path> handoffFolder(
    const std::optional<std::filesystem::path>& runtimeFolder,
    const std::filesystem::path& cacheFolder);

}  // namespace sorvel::integrations
