#include "app/zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace sorvel::app;

TEST(Zoom, SetZoomRoundsHalvesAwayFromZeroThenClamps) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {1.0, 1.0},
      {1.04, 1.0},
      {1.05, 1.1},
      {1.25, 1.3},
      {1.47, 1.5},
      {1.27, 1.3},
      {0.45, 0.5},
      {0.44, 0.5},
      {0.1, 0.5},
      {-3, 0.5},
      {2.04, 2.0},
      {2.05, 2.0},
      {3.0, 2.0},
      {1e308, 2.0},
      {std::numeric_limits<double>::infinity(), 2.0},
      {-std::numeric_limits<double>::infinity(), 0.5},
      {std::numeric_limits<double>::quiet_NaN(), 0.5},
  };
  for (const auto& c : cases) EXPECT_EQ(snapAndClampZoom(c.in), c.out) << c.in;
}

TEST(Zoom, StepsLandExactlyOnTenths) {
  double z = 1.0;
  for (int i = 1; i <= 10; ++i) {
    z = zoomIn(z);
    EXPECT_EQ(z, (10 + i) / 10.0) << i;
  }
  EXPECT_EQ(z, 2.0);
  EXPECT_EQ(zoomIn(z), 2.0);

  z = 1.0;
  for (int i = 1; i <= 5; ++i) {
    z = zoomOut(z);
    EXPECT_EQ(z, (10 - i) / 10.0) << i;
  }
  EXPECT_EQ(zoomOut(z), 0.5);

  // Many presses of both keys never leave the tenths or the range.
  z = 1.0;
  for (int i = 0; i <= 100; ++i) z = (i % 3 == 0) ? zoomOut(z) : zoomIn(z);
  EXPECT_EQ(z, 2.0);
  EXPECT_EQ(zoomReset(), 1.0);
}

TEST(Zoom, StepsFromRestoredValuesOffTheGrid) {
  struct Case {
    double from;
    bool in;
    double out;
  };
  const Case cases[] = {
      {1.37, true, 1.5}, {1.37, false, 1.3}, {1.15, true, 1.3},
      {3.0, true, 2.0},  {0.25, false, 0.5}, {0.25, true, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in ? zoomIn(c.from) : zoomOut(c.from), c.out) << c.from << (c.in ? " in" : " out");
  }
}

// Stored text that is no number at all is the window test's part (the
// settings file reads it as absent).
TEST(Zoom, LaunchRestore) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> stored;
    double expected;
  };
  const Case cases[] = {
      {std::nullopt, 1.0}, {0, 1.0},     {-1.5, 1.0},   {std::nan(""), 1.0}, {inf, 1.0},
      {-inf, 1.0},         {1e308, 1.0}, {1e-300, 1.0}, {10.01, 1.0},        {0.099, 1.0},
      {1.37, 1.37},        {3.0, 3.0},   {0.25, 0.25},  {10, 10.0},          {0.1, 0.1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restoredZoom(c.stored), c.expected) << (c.stored ? std::to_string(*c.stored) : "-");
  }
}
