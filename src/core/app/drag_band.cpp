#include "app/drag_band.hpp"

namespace sorvel::app {

double bandEnd(double zoom) { return bandEndOffset + bandEndSlope * zoom; }

bool inPassThroughBand(double x, double zoom) { return x >= bandStart && x <= bandEnd(zoom); }

bool stripClaims(double x, double y, double width, double height, double zoom) {
  const bool inBounds = x >= 0 && x < width && y >= 0 && y < height;
  return inBounds && !inPassThroughBand(x, zoom);
}

}  // namespace sorvel::app
