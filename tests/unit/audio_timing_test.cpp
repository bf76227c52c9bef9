#include "integrations/audio_timing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace sorvel::integrations {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TimingCase {
  double seconds;
  double rate;
  const char* rateText;
  const char* duration;
};

TEST(AudioTiming, WorkedValues) {
  const TimingCase cases[] = {
      {1.0, 48000, "48k", "48000/48000s"},     {2.5, 44100, "44.1k", "110250/44100s"},
      {0.5, 44100.4, "44.1k", "22050/44100s"}, {10.0, 47999.5, "48k", "480000/48000s"},
      {1.23456, 22050, "48k", "59259/48000s"}, {0, 48000, "48k", "4800/48000s"},
      {-3, 96000, "96k", "9600/96000s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seconds " << c.seconds << " rate " << c.rate);
    EXPECT_EQ(effectiveAudioRate(c.rate).text, c.rateText);
    EXPECT_EQ(durationText(c.seconds, c.rate), std::optional<std::string>(c.duration));
  }
}

TEST(AudioTiming, EveryTableRateKeepsItsOwnTimeBase) {
  const struct {
    std::int64_t hz;
    const char* text;
  } table[] = {{32000, "32k"}, {44100, "44.1k"},   {48000, "48k"},  {88200, "88.2k"},
               {96000, "96k"}, {176400, "176.4k"}, {192000, "192k"}};
  ASSERT_EQ(supportedAudioRates().size(), std::size(table));
  for (const auto& row : table) {
    const AudioRate rate = effectiveAudioRate(static_cast<double>(row.hz));
    EXPECT_EQ(rate.hz, row.hz);
    EXPECT_EQ(rate.text, row.text);
    EXPECT_EQ(durationText(1.0, static_cast<double>(row.hz)),
              std::to_string(row.hz) + "/" + std::to_string(row.hz) + "s");
  }
}

TEST(AudioTiming, RateKeyRoundingAndFallback) {
  const struct {
    double rate;
    std::int64_t hz;
  } cases[] = {
      {44100.4, 44100}, {44099.5, 44100},                     // half goes up, away from zero
      {44100.5, 48000},                                       // key 44101 is not in the table
      {47999.5, 48000}, {48000.49, 48000}, {96000.5, 48000},  // 96001
      {95999.5, 96000}, {0, 48000},        {-44100, 48000},  {22050, 48000},  {kNaN, 48000},
      {kInf, 48000},    {-kInf, 48000},    {1e300, 48000},   {-1e300, 48000}, {9.3e18, 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    EXPECT_EQ(effectiveAudioRate(c.rate).hz, c.hz);
  }
}

TEST(AudioTiming, RoundHalfAwayStaysInsideInt64) {
  const struct {
    double value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {0.49999999999999994, 0},
      {-0.5, -1},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {9223372036854775808.0, std::nullopt},         // 2^63
      {-9223372036854777856.0, std::nullopt},        // next double below -2^63
      {kNaN, std::nullopt},
      {kInf, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(roundHalfAway(c.value), c.expected);
  }
}

TEST(AudioTiming, ShortAndUnusableDurations) {
  const struct {
    double seconds;
    double rate;
    std::optional<std::string> expected;
  } cases[] = {
      {0.1, 48000, "4800/48000s"},
      {0.0999, 48000, "4800/48000s"},
      {-0.0, 44100, "4410/44100s"},
      {-kInf, 48000, "4800/48000s"},
      {kNaN, 48000, "4800/48000s"},  // not a number: the shortest clip
      {1e13, 48000, "480000000000000000/48000s"},
      {kInf, 48000, std::nullopt},
      {1e15, 192000, std::nullopt},  // 1.92e20 samples
      {1e300, 32000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seconds " << c.seconds << " rate " << c.rate);
    EXPECT_EQ(durationText(c.seconds, c.rate), c.expected);
  }
}

TEST(AudioTiming, ChannelsText) {
  const struct {
    std::int64_t channels;
    const char* text;
  } cases[] = {{std::numeric_limits<std::int64_t>::min(), "1"},
               {-3, "1"},
               {0, "1"},
               {1, "1"},
               {2, "2"},
               {6, "6"},
               {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"}};
  for (const auto& c : cases) EXPECT_EQ(channelsText(c.channels), c.text) << c.channels;
}

}  // namespace
}  // namespace sorvel::integrations
