#include "app/drag_bar.hpp"

namespace sorvel::app {

double bandEnd(double zoom) { return bandEndOffset + bandEndSlope * zoom; }

bool inPassThroughBand(double x, double zoom) { return x >= bandStart && x <= bandEnd(zoom); }

bool barClaims(double x, double y, double width, double height, double zoom) {
  const bool inBounds = x >= 0 && x < width && y >= 0 && y < height;
  return inBounds && !inPassThroughBand(x, zoom);
}

}  // namespace sorvel::app
