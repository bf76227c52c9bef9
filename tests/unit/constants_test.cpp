#include "app/constants.hpp"

#include <gtest/gtest.h>

using namespace sorvel::app;

TEST(Constants, NamesAndKeysAreExact) {
  EXPECT_EQ(appName, "Sorvel Voiceover");
  EXPECT_EQ(appName.size(), 16u);
  EXPECT_EQ(zoomKey, "SorvelVoiceoverZoom");
  EXPECT_EQ(windowStateKey, "SorvelVoiceoverMain");
  EXPECT_EQ(startURL, "sorvel-app://app/sorvel-voiceover/index.html");
}
