#include "content/dropped_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace sorvel::content {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::writeFile;

// What a reader of the pinned file gets, from its start, up to its pinned size.
std::string contents(const PinnedFile& file) {
  std::string out(file.size(), '\0');
  const ssize_t got = ::pread(file.fd(), out.data(), out.size(), 0);
  out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return out;
}

std::shared_ptr<PinnedFile> pinned(const std::string& text) {
  static TempFolder dir;
  static int n = 0;
  const fs::path file = dir / ("f" + std::to_string(++n));
  writeFile(file, text);
  return pinDroppedFile(file.string());
}

TEST(DroppedFiles, ServesExactlyTheDroppedFilesUnderTheirOwnPaths) {
  int next = 0;
  DroppedFiles dropped([&] { return "token" + std::to_string(++next); });
  EXPECT_EQ(dropped.add(pinned("one")), "/.dropped/token1");
  EXPECT_EQ(dropped.add(pinned("two")), "/.dropped/token2");
  EXPECT_EQ(contents(*dropped.find("/.dropped/token1")), "one");
  EXPECT_EQ(contents(*dropped.find("/.dropped/token2")), "two");
  for (const char* path : {"/.dropped/", "/.dropped", "/.dropped/token", "/.dropped/token1/",
                           "/.dropped/token1/../token2", "/.dropped/token12", "/.dropped/TOKEN1",
                           "/sorvel-voiceover/index.html", "/home/a/take.wav", ""}) {
    EXPECT_FALSE(dropped.find(path)) << path;
  }
}

TEST(DroppedFiles, KeepsEveryFileOfADropUntilTheNextDropReplacesThem) {
  DroppedFiles dropped;
  std::vector<std::string> paths;
  // More than any fixed count the window ever kept.
  for (int i = 0; i < 300; ++i) paths.push_back(dropped.add(pinned(std::to_string(i))));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(contents(*dropped.find(paths[i])), std::to_string(i));
  // A reader that has the file keeps it; the address is gone with the next drop.
  const auto reading = dropped.find(paths[7]);
  dropped.beginDrop();
  const auto next = dropped.add(pinned("next"));
  EXPECT_FALSE(dropped.find(paths[0]));
  EXPECT_FALSE(dropped.find(paths[299]));
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_EQ(contents(*dropped.find(next)), "next");
  EXPECT_EQ(contents(*reading), "7");
}

TEST(DroppedFiles, OnlyRegularFilesArePinnedAndPinningNeverWaits) {
  TempFolder dir;
  writeFile(dir / "take.wav", "RIFF1234");
  writeFile(dir / "other.wav", "other bytes");
  fs::create_symlink(dir / "other.wav", dir / "link.wav");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::optional<std::string> bytes;  // nothing: refused
  };
  const Case cases[] = {
      {(dir / "take.wav").string(), "RIFF1234"},
      // The user dropped the link itself: it leads where it led at the drop.
      {(dir / "link.wav").string(), "other bytes"},
      // A pipe would block the reader forever (and, opened blocking, the window).
      {(dir / "pipe.wav").string(), std::nullopt},
      {"/dev/zero", std::nullopt},
      {(dir / "folder").string(), std::nullopt},
      {(dir / "missing.wav").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto file = pinDroppedFile(c.path);
    ASSERT_EQ(file != nullptr, c.bytes.has_value());
    if (file) {
      EXPECT_EQ(file->size(), c.bytes->size());
      EXPECT_EQ(contents(*file), *c.bytes);
    }
  }
}

TEST(DroppedFiles, WhatWasDroppedIsServedWhateverTakesItsPathLater) {
  TempFolder dir;
  writeFile(dir / "secret.txt", "somebody else's file");
  const std::string announced(4100, 'a');
  for (const char* replacement : {"file", "link", "pipe", "device"}) {
    SCOPED_TRACE(replacement);
    const fs::path path = dir / "take.wav";
    writeFile(path, announced);
    const auto file = pinDroppedFile(path.string());
    ASSERT_TRUE(file);
    fs::remove(path);
    if (std::string(replacement) == "file") writeFile(path, "replaced");
    if (std::string(replacement) == "link") fs::create_symlink(dir / "secret.txt", path);
    if (std::string(replacement) == "pipe") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    if (std::string(replacement) == "device") fs::create_symlink("/dev/zero", path);
    EXPECT_EQ(file->size(), announced.size());
    EXPECT_EQ(contents(*file), announced);
    fs::remove(path);
  }
}

TEST(DroppedFiles, DefaultTokensAre128RandomBitsInHex) {
  const auto a = randomToken();
  const auto b = randomToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  DroppedFiles dropped;
  EXPECT_NE(dropped.add(pinned("x")), dropped.add(pinned("x")));
}

}  // namespace
}  // namespace sorvel::content
