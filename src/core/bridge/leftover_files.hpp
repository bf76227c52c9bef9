#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvel::bridge {

// Where a folder has no unnamed temporary files, a save writes into a hidden
// file under a name only this app makes, locked (flock) while the save runs.
// A save killed on the way leaves it behind; removeLeftovers clears such files
// that no running save holds.
inline constexpr std::string_view partialPrefix = ".sorvel-voiceover-";
inline constexpr std::string_view partialSuffix = ".partial";

// prefix + 16 random hex digits + suffix.
std::string newPartialName();
// Exactly the shape newPartialName makes.
bool isPartialName(std::string_view name);

// A name a save of this process is about to create or is writing; removeLeftovers
// leaves it alone even before the save holds its lock.
class PartialClaim {
 public:
  PartialClaim() = default;
  explicit PartialClaim(std::string name);
  ~PartialClaim();
  PartialClaim(PartialClaim&& other) noexcept;
  PartialClaim& operator=(PartialClaim&& other) noexcept;
  PartialClaim(const PartialClaim&) = delete;
  PartialClaim& operator=(const PartialClaim&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Locks an open partial file for its save (0 or errno).
int lockPartial(int fd);

// Removes the folder's partial files that are regular files no save holds;
// never follows a link and touches no other name. Returns how many went.
std::size_t removeLeftovers(const std::filesystem::path& folder);

}  // namespace sorvel::bridge
