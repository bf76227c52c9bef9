#include "integrations/audio_timing.hpp"

#include <array>
#include <cmath>

namespace sorvel::integrations {
namespace {

constexpr std::array<AudioRate, 7> kAudioRates{{
    {32000, "32k"},
    {44100, "44.1k"},
    {48000, "48k"},
    {88200, "88.2k"},
    {96000, "96k"},
    {176400, "176.4k"},
    {192000, "192k"},
}};

constexpr AudioRate kFallbackRate{48000, "48k"};
constexpr double kShortestClip = 0.1;
// 2^63: the first double beyond the signed 64-bit range.
constexpr double kInt64End = 9223372036854775808.0;

}  // namespace

std::span<const AudioRate> supportedAudioRates() { return kAudioRates; }

std::optional<std::int64_t> roundHalfAway(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);  // std::round takes halves away from zero
  if (rounded < -kInt64End || rounded >= kInt64End) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

AudioRate effectiveAudioRate(double rate) {
  const auto key = roundHalfAway(rate);
  if (!key) return kFallbackRate;
  for (const auto& row : kAudioRates) {
    if (row.hz == *key) return row;
  }
  return kFallbackRate;
}

double clipSeconds(double seconds) {
  // Written so that NaN also takes the floor.
  return seconds >= kShortestClip ? seconds : kShortestClip;
}

std::optional<std::string> durationText(double seconds, double rate) {
  const AudioRate audioRate = effectiveAudioRate(rate);
  const auto samples = roundHalfAway(static_cast<double>(audioRate.hz) * clipSeconds(seconds));
  if (!samples) return std::nullopt;
  return std::to_string(*samples) + "/" + std::to_string(audioRate.hz) + "s";
}

std::string channelsText(std::int64_t channels) {
  return channels >= 2 ? std::to_string(channels) : "1";
}

}  // namespace sorvel::integrations
