#include "app/drag_bar.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace sorvel::app;

TEST(DragBand, BandEdgesFollowZoom) {
  EXPECT_EQ(bandEnd(1.0), 216);
  EXPECT_EQ(bandEnd(0.5), 151);
  EXPECT_EQ(bandEnd(2.0), 346);
}

TEST(DragBand, StripClaimsOutsideBandInsideBounds) {
  struct Case {
    double x, y, zoom;
    bool claimed;
  };
  const double width = 1320, height = dragBarHeight;
  const Case cases[] = {
      {79.9, 10, 1.0, true},
      {80, 10, 1.0, false},
      {150, 10, 1.0, false},
      {216, 10, 1.0, false},
      {216.1, 10, 1.0, true},
      {300, 10, 1.0, true},
      {300, 10, 2.0, false},
      {346, 10, 2.0, false},
      {346.1, 10, 2.0, true},
      {151, 0, 0.5, false},
      {151.1, 0, 0.5, true},
      // Bounds: lower edges inside, upper edges outside.
      {0, 0, 1.0, true},
      {-0.1, 10, 1.0, false},
      {10, -0.1, 1.0, false},
      {10, 51.9, 1.0, true},
      {10, 52, 1.0, false},
      {1319.9, 10, 1.0, true},
      {1320, 10, 1.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(barClaims(c.x, c.y, width, height, c.zoom), c.claimed)
        << "x=" << c.x << " y=" << c.y << " zoom=" << c.zoom;
  }
}

// The page lays its band out from this event alone, so it must carry the
// shell's own numbers, in a form any locale reads back exactly.
TEST(DragBand, PageIsToldTheZoomAndTheStripGeometry) {
  const std::string detail =
      ", stripHeight: 52, bandStart: 80, bandEndOffset: 86, bandEndSlope: 130}; "
      "window.dispatchEvent(new CustomEvent('sorvel-zoom', {detail: window.sorvelZoom}))";
  const std::string head = "window.sorvelZoom = {zoom: ";
  EXPECT_EQ(zoomEventScript(1.0), head + "1" + detail);
  EXPECT_EQ(zoomEventScript(1.2), head + "1.2" + detail);
  EXPECT_EQ(zoomEventScript(0.30000000000000004), head + "0.30000000000000004" + detail);
  EXPECT_EQ(zoomEventScript(std::nan("")), head + "1" + detail);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma, where installed
  EXPECT_EQ(zoomEventScript(1.5), head + "1.5" + detail);
  std::setlocale(LC_NUMERIC, "C");
}
