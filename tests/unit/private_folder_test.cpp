#include "integrations/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_folder.hpp"

using namespace sorvel::integrations;
using namespace sorvel::test;
namespace fs = std::filesystem;

TEST(HandoffFolder, RuntimeFolderFirstMadePrivate) {
  TempFolder dir;
  const auto folder = handoffFolder(dir / "runtime", dir / "cache");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir / "runtime" / "sorvel-voiceover");
  EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(isPrivateFolder(*folder));
  EXPECT_EQ(handoffFolder(std::nullopt, dir / "cache"), dir / "cache" / "sorvel-voiceover-handoff");
}

TEST(HandoffFolder, AFolderOthersCanUseOrOwnIsPassedOver) {
  TempFolder dir;
  const fs::path runtime = dir / "runtime";
  fs::create_directories(runtime / "sorvel-voiceover");
  fs::permissions(runtime / "sorvel-voiceover", fs::perms::all);  // 0777
  EXPECT_EQ(handoffFolder(runtime, dir / "cache"), dir / "cache" / "sorvel-voiceover-handoff");

  // A link to a private folder is no folder of ours either.
  fs::create_directories(dir / "elsewhere");
  fs::permissions(dir / "elsewhere", fs::perms::owner_all);
  fs::create_directories(dir / "r2");
  fs::create_directory_symlink(dir / "elsewhere", dir / "r2" / "sorvel-voiceover");
  EXPECT_FALSE(isPrivateFolder(dir / "r2" / "sorvel-voiceover"));
  EXPECT_EQ(handoffFolder(dir / "r2", dir / "cache"), dir / "cache" / "sorvel-voiceover-handoff");

  // Someone else's, even when closed to others (root can hand it away).
  if (::geteuid() == 0) {
    fs::create_directories(dir / "r3" / "sorvel-voiceover");
    fs::permissions(dir / "r3" / "sorvel-voiceover", fs::perms::owner_all);
    ASSERT_EQ(::chown((dir / "r3" / "sorvel-voiceover").c_str(), 4242, 4242), 0);
    EXPECT_EQ(handoffFolder(dir / "r3", dir / "cache"), dir / "cache" / "sorvel-voiceover-handoff");
  }
  EXPECT_EQ(handoffFolder(fs::path("relative"), fs::path()), std::nullopt);
}
