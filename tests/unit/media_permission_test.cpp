#include "content/media_permission.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace sorvel::content {
namespace {

TEST(MediaPermission, MicrophoneOnOwnPageAsksOnceThenFollowsTheAnswer) {
  constexpr std::string_view page = "sorvel-app://app/sorvel-voiceover/index.html";
  EXPECT_EQ(decidePermission(PermissionKind::Microphone, page, std::nullopt),
            PermissionDecision::AskUser);
  EXPECT_EQ(decidePermission(PermissionKind::Microphone, page, true), PermissionDecision::Allow);
  EXPECT_EQ(decidePermission(PermissionKind::Microphone, page, false), PermissionDecision::Deny);
}

TEST(MediaPermission, EverythingElseIsRefusedWithoutAsking) {
  constexpr std::string_view own = "sorvel-app://app/sorvel-voiceover/index.html";
  const PermissionKind others[] = {PermissionKind::Camera, PermissionKind::Screen,
                                   PermissionKind::Other};
  for (const auto remembered : {std::optional<bool>{}, std::optional<bool>{true}}) {
    for (const auto kind : others) {
      EXPECT_EQ(decidePermission(kind, own, remembered), PermissionDecision::Deny);
    }
    for (const std::string_view foreign : {"https://example.org/", "file:///tmp/x.html", ""}) {
      EXPECT_EQ(decidePermission(PermissionKind::Microphone, foreign, remembered),
                PermissionDecision::Deny)
          << foreign;
    }
  }
}

TEST(MediaPermission, OwnPageLearnsTheKeptMicrophoneAnswerAndNothingElse) {
  constexpr std::string_view own = "sorvel-app://app/sorvel-voiceover/index.html";
  EXPECT_EQ(queryPermission("microphone", own, std::nullopt), PermissionState::Prompt);
  EXPECT_EQ(queryPermission("microphone", own, true), PermissionState::Granted);
  EXPECT_EQ(queryPermission("microphone", own, false), PermissionState::Denied);
  for (const auto remembered : {std::optional<bool>{}, std::optional<bool>{true}}) {
    EXPECT_EQ(queryPermission("camera", own, remembered), std::nullopt);
    EXPECT_EQ(queryPermission("geolocation", own, remembered), std::nullopt);
    EXPECT_EQ(queryPermission("microphone", "https://example.org/", remembered), std::nullopt);
    EXPECT_EQ(queryPermission("microphone", "", remembered), std::nullopt);
  }
}

}  // namespace
}  // namespace sorvel::content
