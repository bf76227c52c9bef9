#include "bridge/naming.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

using namespace sorvel::bridge;
using namespace sorvel::testing;
namespace fs = std::filesystem;

TEST(SafeName, ReplacesEachOfTheTenCharactersAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"Take 1: intro/outro?.wav", "Take 1- intro-outro-.wav"},
      {"a/b:c.wav", "a-b-c.wav"},
      {"/", "-"},
      {"//", "--"},
      {"\\%\"*|<>", "-------"},
      {"say \"hi\" 100%.wav", "say -hi- 100-.wav"},
      {"", "Sorvel_Voiceover.wav"},
      {".", "."},
      {"..", ".."},
      {"  spaced  ", "  spaced  "},
      {"ctrl\x01\t.wav", "ctrl\x01\t.wav"},
      {"MiXeD.WAV", "MiXeD.WAV"},
      {"noext", "noext"},
      {"Grüße/Köln.wav", "Grüße-Köln.wav"},
      {"a/\xCC\x81.wav", "a-\xCC\x81.wav"},  // the combining accent after "/" stays
      {"日本/語", "日本-語"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(safeName(in), out);
  }
}

TEST(SplitName, LastDotNotFirstNotLast) {
  struct Case {
    const char* name;
    const char* base;
    const char* extension;
  };
  const Case cases[] = {
      {"take.wav", "take", "wav"},
      {"archive.tar.gz", "archive.tar", "gz"},
      {".wav", ".wav", ""},
      {"take", "take", ""},
      {"take.", "take.", ""},
      {"..", "..", ""},
      {".", ".", ""},
      {"a.b c", "a", "b c"},
      {"..wav", ".", "wav"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NameParts parts = splitName(c.name);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.extension, c.extension);
  }
  EXPECT_EQ(numberedName(splitName("take.wav"), 1), "take.wav");
  EXPECT_EQ(numberedName(splitName("take.wav"), 12), "take-12.wav");
  EXPECT_EQ(numberedName(splitName("take"), 2), "take-2");
  EXPECT_EQ(numberedName(splitName("take."), 2), "take.-2");
}

TEST(UniqueURL, NumbersFromTwoAndKeepsOnlyTheLastExtensionApart) {
  struct Case {
    std::vector<std::string> existing;
    std::string asked;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "take.wav", "take.wav"},
      {{"take.wav"}, "take.wav", "take-2.wav"},
      {{"take.wav", "take-2.wav"}, "take.wav", "take-3.wav"},
      {{"take.wav", "take-3.wav"}, "take.wav", "take-2.wav"},
      {{"take"}, "take", "take-2"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-2.gz"},
      {{"take-2.wav"}, "take-2.wav", "take-2-2.wav"},
      {{".wav"}, ".wav", ".wav-2"},
      {{"take.wav", "take-2.wav", "take-3.wav", "take-4.wav", "take-5.wav", "take-6.wav",
        "take-7.wav", "take-8.wav", "take-9.wav"},
       "take.wav",
       "take-10.wav"},
      {{"Take.wav"}, "take.wav", "take.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempFolder dir;
    for (const auto& name : c.existing) writeFile(dir / name, "x");
    EXPECT_EQ(uniqueURL(dir / c.asked), dir / c.expected);
    EXPECT_EQ(listFolder(dir.path()).size(), c.existing.size()) << "uniqueURL creates nothing";
  }
}

TEST(UniqueURL, FoldersAndLinkTargetsCountAsTaken) {
  TempFolder dir;
  fs::create_directory(dir / "take.wav");
  EXPECT_EQ(uniqueURL(dir / "take.wav"), dir / "take-2.wav");

  writeFile(dir / "target", "x");
  fs::create_symlink(dir / "target", dir / "linked.wav");
  EXPECT_EQ(uniqueURL(dir / "linked.wav"), dir / "linked-2.wav");

  // A link to nothing is followed to nothing: free as far as looking goes.
  fs::create_symlink(dir / "gone", dir / "dangling.wav");
  EXPECT_EQ(uniqueURL(dir / "dangling.wav"), dir / "dangling.wav");
}

TEST(UniqueURL, APathThatCannotBeExaminedCountsAsFree) {
  TempFolder dir;
  writeFile(dir / "file", "x");
  // Looking below a plain file fails with ENOTDIR, even for root.
  EXPECT_EQ(uniqueURL(dir / "file" / "take.wav"), dir / "file" / "take.wav");
  EXPECT_FALSE(isTaken(dir / "file" / "take.wav"));
  EXPECT_TRUE(isTaken(dir / "file"));
}

TEST(OutDir, MusicFolderOrHomeMusicAndCreatedOnDemand) {
  TempFolder dir;
  FakeFolders folders;
  folders.home = dir / "home";
  folders.music = dir / "deep" / "Musik";
  // The Music folder itself is missing: it is made together with ours.
  EXPECT_EQ(outDir(folders), dir / "deep" / "Musik" / "Sorvel Voiceover");
  EXPECT_TRUE(fs::is_directory(dir / "deep" / "Musik" / "Sorvel Voiceover"));
  EXPECT_FALSE(fs::exists(folders.home));

  writeFile(dir / "deep" / "Musik" / "Sorvel Voiceover" / "keep.wav", "data");
  EXPECT_EQ(outDir(folders), dir / "deep" / "Musik" / "Sorvel Voiceover");
  EXPECT_EQ(readFile(dir / "deep" / "Musik" / "Sorvel Voiceover" / "keep.wav"), "data");

  folders.music.reset();
  EXPECT_EQ(outDir(folders), dir / "home" / "Music" / "Sorvel Voiceover");
  EXPECT_TRUE(fs::is_directory(dir / "home" / "Music" / "Sorvel Voiceover"));
}

TEST(OutDir, AFileInTheWayIsReportedByNobody) {
  TempFolder dir;
  FakeFolders folders;
  folders.music = dir.path();
  writeFile(dir / "Sorvel Voiceover", "not a folder");
  EXPECT_EQ(outDir(folders), dir / "Sorvel Voiceover");
  EXPECT_EQ(readFile(dir / "Sorvel Voiceover"), "not a folder");
}
