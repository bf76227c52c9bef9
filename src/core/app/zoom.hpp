#pragma once

#include <optional>

namespace sorvel::app {

inline constexpr double minZoom = 0.5;
inline constexpr double maxZoom = 2.0;
inline constexpr double zoomStep = 0.1;
// Range of stored values applied at launch; see restoredZoom.
inline constexpr double minRestoredZoom = 0.1;
inline constexpr double maxRestoredZoom = 10.0;

// Rounds to tenths (halves away from zero), then clamps to minZoom..maxZoom.
double snapAndClampZoom(double value);
double zoomIn(double current);
double zoomOut(double current);
inline constexpr double zoomReset() { return 1.0; }

// Zoom to apply at launch: a positive stored value unchanged, anything else 1.0.
// Values outside minRestoredZoom..maxRestoredZoom count as unusable too.
double restoredZoom(std::optional<double> stored);

}  // namespace sorvel::app
