#include "app/decoder_ranks.hpp"

#include <gtest/gtest.h>

using namespace sorvel::app;

TEST(DecoderRanks, DemotesTheDecodersThatFailMp3AndKeepsWhatTheUserSet) {
  struct Case {
    std::optional<std::string_view> existing;
    std::string value;
  };
  const Case cases[] = {
      {std::nullopt, "avdec_mp1float:NONE,avdec_mp2float:NONE,avdec_mp3:NONE"},
      {"", "avdec_mp1float:NONE,avdec_mp2float:NONE,avdec_mp3:NONE"},
      {"vaapih264dec:NONE",
       "vaapih264dec:NONE,avdec_mp1float:NONE,avdec_mp2float:NONE,avdec_mp3:NONE"},
      {"x:1,", "x:1,avdec_mp1float:NONE,avdec_mp2float:NONE,avdec_mp3:NONE"},
      // The user's own ranks win; a name that merely begins like one is another element.
      {"avdec_mp3:PRIMARY", "avdec_mp3:PRIMARY,avdec_mp1float:NONE,avdec_mp2float:NONE"},
      {"avdec_mp3float:MAX,avdec_mp2float:64",
       "avdec_mp3float:MAX,avdec_mp2float:64,avdec_mp1float:NONE,avdec_mp3:NONE"},
      {"avdec_mp1float:NONE,avdec_mp2float:NONE,avdec_mp3:NONE",
       "avdec_mp1float:NONE,avdec_mp2float:NONE,avdec_mp3:NONE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mpegDecoderRanks(c.existing), c.value) << c.existing.value_or("<unset>");
  }
}
