#include "app/drag_bar.hpp"

#include <charconv>
#include <cmath>

namespace sorvel::app {
namespace {

// Shortest text that reads back as the same double, whatever the locale.
std::string number(double value) {
  if (!std::isfinite(value)) return "1";
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc{} ? std::string(text, end) : std::string("1");
}

}  // namespace

double bandEnd(double zoom) { return bandEndOffset + bandEndSlope * zoom; }

bool inPassThroughBand(double x, double zoom) { return x >= bandStart && x <= bandEnd(zoom); }

bool barClaims(double x, double y, double width, double height, double zoom) {
  const bool inBounds = x >= 0 && x < width && y >= 0 && y < height;
  return inBounds && !inPassThroughBand(x, zoom);
}

std::string zoomEventScript(double zoom) {
  // Also left on the window: the engine reports a load finished before the
  // page's modules have run, and they read it when they do.
  return "window.sorvelZoom = {zoom: " + number(zoom) + ", stripHeight: " + number(dragBarHeight) +
         ", bandStart: " + number(bandStart) + ", bandEndOffset: " + number(bandEndOffset) +
         ", bandEndSlope: " + number(bandEndSlope) +
         "}; window.dispatchEvent(new CustomEvent('sorvel-zoom', {detail: window.sorvelZoom}))";
}

}  // namespace sorvel::app
