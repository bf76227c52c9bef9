#include "bridge/naming.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

using namespace sorvel::bridge;
using namespace sorvel::test;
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

TEST(IsTaken, APathThatCannotBeExaminedCountsAsFree) {
  TempFolder dir;
  writeFile(dir / "file", "x");
  // Looking below a plain file fails with ENOTDIR, even for root.
  EXPECT_FALSE(isTaken(dir / "file" / "take.wav"));
  EXPECT_TRUE(isTaken(dir / "file"));
}

TEST(OutDir, MusicFolderOrHomeMusicAndCreatedOnDemand) {
  TempFolder dir;
  const auto record = std::make_shared<BridgeRecord>();
  RecordingFolders folders(record);
  record->homeFolder = dir / "home";
  record->musicFolder = dir / "deep" / "Musik";
  // The Music folder itself is missing: it is made together with ours.
  EXPECT_EQ(outDir(folders), dir / "deep" / "Musik" / "Sorvel Voiceover");
  EXPECT_TRUE(fs::is_directory(dir / "deep" / "Musik" / "Sorvel Voiceover"));
  EXPECT_FALSE(fs::exists(record->homeFolder));

  writeFile(dir / "deep" / "Musik" / "Sorvel Voiceover" / "keep.wav", "data");
  EXPECT_EQ(outDir(folders), dir / "deep" / "Musik" / "Sorvel Voiceover");
  EXPECT_EQ(readFile(dir / "deep" / "Musik" / "Sorvel Voiceover" / "keep.wav"), "data");

  record->musicFolder.reset();
  EXPECT_EQ(outDir(folders), dir / "home" / "Music" / "Sorvel Voiceover");
  EXPECT_TRUE(fs::is_directory(dir / "home" / "Music" / "Sorvel Voiceover"));
}

TEST(OutDir, AFileInTheWayIsReportedByNobody) {
  TempFolder dir;
  const auto record = std::make_shared<BridgeRecord>();
  RecordingFolders folders(record);
  record->musicFolder = dir.path();
  writeFile(dir / "Sorvel Voiceover", "not a folder");
  EXPECT_EQ(outDir(folders), dir / "Sorvel Voiceover");
  EXPECT_EQ(readFile(dir / "Sorvel Voiceover"), "not a folder");
}

TEST(NumberedNameWithin, ShortensTheBaseAtACharacterBoundaryAndKeepsTheExtension) {
  struct Case {
    std::string name;
    std::uint64_t n;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"take.wav", 1, 255, "take.wav"},  // fits: unchanged
      {"take.wav", 2, 255, "take-2.wav"},
      {"abcdefgh.wav", 1, 10, "abcdef.wav"},
      {"abcdefgh.wav", 12, 10, "abc-12.wav"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC.wav", 1, 9, "\xC3\xA4\xC3\xB6.wav"},  // never half an ü
      {"\xC3\xA4\xC3\xB6\xC3\xBC.wav", 1, 7, "\xC3\xA4.wav"},
      {"noext-long-name", 3, 8, "noext--3"},
      {"a." + std::string(40, 'e'), 2, 20, "a-2." + std::string(8, 'e')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.n));
    const std::string got = numberedNameWithin(splitName(c.name), c.n, c.max);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), c.max);
  }
}

TEST(SafeName, NulIsReplacedLikeTheOthers) {
  EXPECT_EQ(safeName(std::string("\0a.wav", 6)), "-a.wav");
  EXPECT_EQ(safeName(std::string("a\0b\0.wav", 8)), "a-b-.wav");
}
