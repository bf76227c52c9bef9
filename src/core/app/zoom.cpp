#include "app/zoom.hpp"

#include <charconv>
#include <cmath>

namespace sorvel::app {

double setZoom(double value) {
  double rounded = std::round(value * 10.0) / 10.0;  // std::round rounds halves away from zero
  // Written so that NaN ends at the lower bound instead of slipping through.
  if (!(rounded >= minZoom)) rounded = minZoom;
  if (rounded > maxZoom) rounded = maxZoom;
  return rounded;
}

double zoomIn(double current) { return setZoom(current + zoomStep); }

double zoomOut(double current) { return setZoom(current - zoomStep); }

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
  // Infinite and absurd factors make the engine lay out nothing; such a value
  // was never written by this program, so it counts as unreadable.
  if (!(*stored <= maxRestoredZoom)) return 1.0;
  return *stored;
}

}  // namespace sorvel::app
