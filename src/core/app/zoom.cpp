#include "app/zoom.hpp"

#include <charconv>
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

std::optional<double> parseStoredZoom(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

double restoredZoom(std::optional<double> stored) {
  if (!stored || !(*stored > 0.0)) return 1.0;  // absent, zero, negative, NaN
  // The engine takes any factor, but far outside this range the page lays out to
  // nothing (1e308: a zero-wide viewport) or overflows (1e-300). This program
  // never writes such a value, so it counts as unreadable.
  if (*stored < minRestoredZoom || *stored > maxRestoredZoom) return 1.0;
  return *stored;
}

}  // namespace sorvel::app
