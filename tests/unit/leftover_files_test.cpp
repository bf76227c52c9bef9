#include "bridge/leftover_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "bridge/new_file_writer.hpp"
#include "support/temp_folder.hpp"

namespace sorvel::bridge {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::writeFile;

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

TEST(LeftoverFiles, NamesAreTheAppsOwn) {
  const std::string a = newPartialName();
  EXPECT_TRUE(isPartialName(a)) << a;
  EXPECT_NE(a, newPartialName());
  for (const char* other :
       {".sorvel-voiceover-0123456789abcdef.partia", ".sorvel-voiceover-0123456789ABCDEF.partial",
        ".sorvel-voiceover-0123456789abcde.partial", "sorvel-voiceover-0123456789abcdef.partial",
        ".Sorvel-abcdef.part", "take.wav", ".sorvel-voiceover-0123456789abcdef.partial/x"}) {
    EXPECT_FALSE(isPartialName(other)) << other;
  }
}

TEST(LeftoverFiles, OnlyUnheldPartialFilesGoNothingElseIsTouched) {
  TempFolder folder;
  TempFolder outside;
  const std::string leftover = newPartialName();
  writeFile(folder / leftover, std::string(1000, 'x'));
  // One a save of another process holds right now.
  const std::string held = newPartialName();
  writeFile(folder / held, "running");
  const int holder = ::open((folder / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(lockPartial(holder), 0);
  // One this process is about to create.
  PartialClaim claim(newPartialName());
  writeFile(folder / claim.name(), "claimed");
  // A link of that shape must not lead the removal elsewhere, nor a folder.
  writeFile(outside / "keep.wav", "keep");
  const std::string link = newPartialName();
  fs::create_symlink(outside / "keep.wav", folder / link);
  const std::string dir = newPartialName();
  fs::create_directories(folder / dir);
  // The user's own files, hidden or not.
  writeFile(folder / "take.wav", "audio");
  writeFile(folder / ".Sorvel-abcdef.part", "someone's");

  EXPECT_EQ(removeLeftovers(folder.path()), 1u);
  EXPECT_EQ(names(folder.path()), (std::set<std::string>{held, claim.name(), link, dir, "take.wav",
                                                         ".Sorvel-abcdef.part"}));
  EXPECT_EQ(test::readFile(outside / "keep.wav"), "keep");
  // Let go, it is a leftover like any other.
  ::close(holder);
  EXPECT_EQ(removeLeftovers(folder.path()), 1u);
  EXPECT_FALSE(fs::exists(folder / held));
  EXPECT_EQ(removeLeftovers("/nonexistent/folder"), 0u);
}

// A file system without unnamed temporary files, as FAT and network ones are.
struct NoTmpfile : SaveSyscalls {
  int openUnnamed(int) override { return -EOPNOTSUPP; }
};

TEST(LeftoverFiles, ASaveWithoutUnnamedFilesClearsLeftoversAndLeavesNoneItself) {
  TempFolder folder;
  const std::string leftover = newPartialName();
  writeFile(folder / leftover, std::string(4096, 'x'));
  NoTmpfile sys;
  int error = 0;
  auto pending = PendingFile::open(folder.path(), sys, error);
  ASSERT_TRUE(pending) << error;
  // While the save runs its partial file is there, and held.
  std::set<std::string> during = names(folder.path());
  EXPECT_FALSE(during.contains(leftover));
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(isPartialName(*during.begin())) << *during.begin();
  EXPECT_EQ(removeLeftovers(folder.path()), 0u);
  EXPECT_EQ(pending->append(reinterpret_cast<const std::uint8_t*>("abc"), 3), 0);
  const NewFileResult result = pending->publish("take.wav");
  ASSERT_EQ(result.error, 0);
  EXPECT_EQ(names(folder.path()), (std::set<std::string>{"take.wav"}));
  EXPECT_EQ(test::readFile(folder / "take.wav"), "abc");
}

}  // namespace
}  // namespace sorvel::bridge
