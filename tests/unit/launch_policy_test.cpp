#include "content/launch_policy.hpp"

#include <gtest/gtest.h>

namespace sorvel::content {
namespace {

TEST(LaunchPolicy, OnlyWebAndMailAddressesReachTheDesktop) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/", true},
      {"http://example.org/x?y#z", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"mailto:a@example.org", true},
      {"foo:", false},
      {"file:///etc/hostname", false},
      {"smb://server/share", false},
      {"sorvel-app://app/sorvel-voiceover/index.html", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"ftp://example.org/", false},
      {"https:example.org", false},
      {"//example.org/", false},
      {"", false},
  };
  for (const auto& [url, launchable] : cases)
    EXPECT_EQ(isLaunchableAddress(url), launchable) << url;
}

TEST(GestureGate, EachPressOfTheUserAllowsOneLaunchThatTheEngineVouchesFor) {
  GestureGate gate;
  // Script alone: no press, however the engine marks it.
  EXPECT_FALSE(gate.takeLaunch(true));
  EXPECT_FALSE(gate.takeLaunch(false));
  // A press, but a request the engine says no gesture made keeps it unused.
  gate.userInput();
  EXPECT_FALSE(gate.takeLaunch(false));
  EXPECT_TRUE(gate.takeLaunch(true));
  // A burst from one press opens one address.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(gate.takeLaunch(true));
  // Presses do not pile up into a stock of launches.
  for (int i = 0; i < 5; ++i) gate.userInput();
  EXPECT_TRUE(gate.takeLaunch(true));
  EXPECT_FALSE(gate.takeLaunch(true));
}

}  // namespace
}  // namespace sorvel::content
