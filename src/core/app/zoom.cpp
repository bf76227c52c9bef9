#include "app/zoom.hpp"

#include <cmath>

namespace sorvel::app {

double snapAndClampZoom(double value) {
  double rounded = std::round(value * 10.0) / 10.0;  // std::round rounds halves away from zero
  // Written so that NaN ends at the lower bound instead of slipping through.
  if (!(rounded >= minZoom)) rounded = minZoom;
  if (rounded > maxZoom) rounded = maxZoom;
  return rounded;
}

double zoomIn(double current) { return snapAndClampZoom(current + zoomStep); }

double zoomOut(double current) { return snapAndClampZoom(current - zoomStep); }

double restoredZoom(std::optional<double> stored) {
  if (!stored || !(*stored > 0.0)) return 1.0;  // absent, zero, negative, NaN
  // The engine takes any factor, but far outside this range the page lays out to
  // nothing (1e308: a zero-wide viewport) or overflows (1e-300). This program
  // never writes such a value, so it counts as unreadable.
  if (*stored < minRestoredZoom || *stored > maxRestoredZoom) return 1.0;
  return *stored;
}

}  // namespace sorvel::app
