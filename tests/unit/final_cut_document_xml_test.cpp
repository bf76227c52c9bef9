#include <gtest/gtest.h>

#include <string>

#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"
#include "support/fcpxml_read_back.hpp"

namespace sorvel::integrations {
namespace {

TEST(FinalCutDocumentXml, HostileNamesAndPathsReadBackAsGiven) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string name;
    std::string path;
    std::string nameReadBack;  // what a reader sees; empty means "the name itself"
  } cases[] = {
      {"Take 1", "/Users/me/Music/Sorvel Voiceover/Take 1.wav", ""},
      {"Say \"hi\" & <go> 'now'", "/t/a&b \"c\" <d>.wav", ""},
      {"&lt; &amp; &#9; ]]> <![CDATA[", "/t/&lt;.wav", ""},
      {"line1\nline2\r\nend\ttab", "/t/line\nbreak.wav", ""},
      {"  leading and trailing  ", "/t/  x  .wav", ""},
      {"back\\slash\\\"", "/t/back\\slash.wav", ""},
      {"Grüße \xE2\x80\x94 \xF0\x9F\x8E\xA4", "/t/Grüße.wav", ""},
      {std::string(20000, '&') + std::string(20000, '<'), "/t/" + std::string(4000, '"'), ""},
      {std::string("nul\0bell\x07", 9), std::string("/t/\0\x01.wav", 8), "nul" + R + "bell" + R},
      {"bad \xFF\xFE utf8 \xC3", "/t/\xFF.wav", "bad " + R + R + " utf8 " + R},
      {"surrogate \xED\xB2\x80 nonchar \xEF\xBF\xBE", "/t/s.wav",
       "surrogate " + R + R + R + " nonchar " + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    const std::string source = fileURL(c.path);
    const auto doc = finalCutDocument({source, c.name, 2.5, 2, 44100});
    ASSERT_TRUE(doc.has_value());
    const auto read = sorvel::test::readBackFcpxml(*doc);
    ASSERT_TRUE(read.has_value()) << *doc;
    const std::string& expectedName = c.nameReadBack.empty() ? c.name : c.nameReadBack;
    EXPECT_EQ(read->assetName, expectedName);
    EXPECT_EQ(read->clipName, expectedName);
    EXPECT_EQ(read->source, source);
    EXPECT_EQ(read->assetDuration, "110250/44100s");
    EXPECT_EQ(read->clipDuration, "110250/44100s");
    EXPECT_EQ(read->eventName, "Sorvel Voiceover");
  }
}

}  // namespace
}  // namespace sorvel::integrations
