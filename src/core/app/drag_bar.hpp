#pragma once

#include <string>

#include "app/window_layout.hpp"  // dragBarHeight

namespace sorvel::app {

// Band of the strip left to the page: from bandStart to bandEndOffset + bandEndSlope * zoom.
inline constexpr double bandStart = 80;
inline constexpr double bandEndOffset = 86;
inline constexpr double bandEndSlope = 130;

double bandEnd(double zoom);

// True when x lies in the band, both ends included.
bool inPassThroughBand(double x, double zoom);

// True when the strip of the given size takes a point given in its own coordinates:
// inside its bounds (lower edges inside, upper edges outside) and outside the band.
bool barClaims(double x, double y, double width, double height, double zoom);

// What the page is told whenever its zoom may have changed (a new document, a
// zoom step): the zoom and the strip's geometry in device-independent px, as
// window.sorvelZoom and a 'sorvel-zoom' event. The page lays its part of the
// strip out from these alone.
std::string zoomEventScript(double zoom);

}  // namespace sorvel::app
