#include "content/dropped_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvel::content {
namespace {

TEST(DroppedFiles, ServesExactlyTheDroppedFilesUnderTheirOwnPaths) {
  int next = 0;
  DroppedFiles dropped([&] { return "token" + std::to_string(++next); });
  EXPECT_EQ(dropped.add("/home/a/take.wav"), "/.dropped/token1");
  EXPECT_EQ(dropped.add("/home/a/other.wav"), "/.dropped/token2");
  EXPECT_EQ(dropped.find("/.dropped/token1"), "/home/a/take.wav");
  EXPECT_EQ(dropped.find("/.dropped/token2"), "/home/a/other.wav");
  for (const char* path : {"/.dropped/", "/.dropped", "/.dropped/token", "/.dropped/token1/",
                           "/.dropped/token1/../token2", "/.dropped/token12", "/.dropped/TOKEN1",
                           "/sorvel-voiceover/index.html", "/home/a/take.wav", ""}) {
    EXPECT_FALSE(dropped.find(path)) << path;
  }
}

TEST(DroppedFiles, ForgetsTheOldestBeyondItsLimit) {
  int next = 0;
  DroppedFiles dropped([&] { return std::to_string(++next); });
  const auto first = dropped.add("/first.wav");
  const auto second = dropped.add("/second.wav");
  for (std::size_t i = 2; i < DroppedFiles::kKept; ++i) dropped.add("/more.wav");
  EXPECT_TRUE(dropped.find(first));
  const auto newest = dropped.add("/newest.wav");
  EXPECT_FALSE(dropped.find(first));
  EXPECT_EQ(dropped.find(second), "/second.wav");
  EXPECT_EQ(dropped.find(newest), "/newest.wav");
}

TEST(DroppedFiles, DefaultTokensAre128RandomBitsInHex) {
  const auto a = randomToken();
  const auto b = randomToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  DroppedFiles dropped;
  EXPECT_NE(dropped.add("/x.wav"), dropped.add("/x.wav"));
}

}  // namespace
}  // namespace sorvel::content
