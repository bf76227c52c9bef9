#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvel::integrations {

// One row of the audio-rate table: the sample rate in Hz and its audioRate text.
struct AudioRate {
  std::int64_t hz;
  std::string_view text;
};

// The seven rates the editor accepts, in ascending order.
std::span<const AudioRate> supportedAudioRates();

// Nearest integer, halves away from zero; nothing when the value is not finite
// or its nearest integer lies outside the signed 64-bit range.
std::optional<std::int64_t> roundHalfAway(double value);

// The table row for the rate key of `rate`; any other key, a non-finite rate or
// one beyond the 64-bit range falls back to 48000 / "48k".
AudioRate effectiveAudioRate(double rate);

// `seconds`, never less than 0.1 s; a duration that is not a number counts as 0.1 s.
double clipSeconds(double seconds);

// "{samples}/{rate}s"; nothing when the sample count leaves the 64-bit range.
std::optional<std::string> durationText(double seconds, double rate);

// `channels` when it is 2 or more, else "1".
std::string channelsText(std::int64_t channels);

}  // namespace sorvel::integrations
