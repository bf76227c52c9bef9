#include "integrations/final_cut_document.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "integrations/file_url.hpp"

namespace sorvel::integrations {
namespace {

TEST(FinalCutDocument, WorkedExampleByteForByte) {
  const FinalCutClip clip{fileURL("/Users/me/Music/Sorvel Voiceover/Take 1.wav"), "Take 1", 1.0, 1,
                          48000};
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE fcpxml>\n"
      "<fcpxml version=\"1.9\">\n"
      "    <resources>\n"
      "        <asset id=\"r1\" name=\"Take 1\" start=\"0s\" duration=\"48000/48000s\" "
      "hasAudio=\"1\" audioSources=\"1\" audioChannels=\"1\" audioRate=\"48k\">\n"
      "            <media-rep kind=\"original-media\" "
      "src=\"file:///Users/me/Music/Sorvel%20Voiceover/Take%201.wav\"/>\n"
      "        </asset>\n"
      "    </resources>\n"
      "    <event name=\"Sorvel Voiceover\">\n"
      "        <asset-clip ref=\"r1\" name=\"Take 1\" duration=\"48000/48000s\" "
      "audioRole=\"dialogue\"/>\n"
      "    </event>\n"
      "</fcpxml>";
  const auto doc = finalCutDocument(clip);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(*doc, expected);
  EXPECT_EQ(doc->size(), 523u);
}

TEST(FinalCutDocument, ComputedValuesLandInBothPlaces) {
  const FinalCutClip clip{"file:///t/a&b.wav", "Say \"hi\" & <go> 'now'", -3, 6, 96000.2};
  const auto doc = finalCutDocument(clip);
  ASSERT_TRUE(doc.has_value());
  const std::string name = "name=\"Say &quot;hi&quot; &amp; &lt;go&gt; 'now'\"";
  const auto first = doc->find(name);
  ASSERT_NE(first, std::string::npos) << *doc;
  EXPECT_NE(doc->find(name, first + 1), std::string::npos) << *doc;
  EXPECT_NE(doc->find("duration=\"9600/96000s\" hasAudio=\"1\" audioSources=\"1\" "
                      "audioChannels=\"6\" audioRate=\"96k\">"),
            std::string::npos);
  EXPECT_NE(doc->find("duration=\"9600/96000s\" audioRole=\"dialogue\"/>"), std::string::npos);
  EXPECT_NE(doc->find("src=\"file:///t/a&amp;b.wav\"/>"), std::string::npos);
  EXPECT_EQ(std::count(doc->begin(), doc->end(), '\n'), 11);
  EXPECT_NE(doc->back(), '\n');
}

TEST(FinalCutDocument, UnrepresentableDurationGivesNoDocument) {
  FinalCutClip clip{"file:///t.wav", "t", std::numeric_limits<double>::infinity(), 1, 48000};
  EXPECT_EQ(finalCutDocument(clip), std::nullopt);
  clip.duration = 1e300;
  EXPECT_EQ(finalCutDocument(clip), std::nullopt);
}

TEST(FinalCutDocument, FileNameFollowsTheNamingRule) {
  const struct {
    std::string name;
    std::optional<std::string> file;
  } cases[] = {
      {"Take 1", "Take 1.fcpxml"},
      {"", "Sorvel_Voiceover.wav.fcpxml"},
      {"Take 1: intro/outro?.wav", "Take 1- intro-outro-.wav.fcpxml"},
      {"a\\b%c*d|e\"f<g>h", "a-b-c-d-e-f-g-h.fcpxml"},
      {"&amp; 'x'", "&amp; 'x'.fcpxml"},  // unescaped name, apostrophes kept
      {"..", "...fcpxml"},
      {"/", "-.fcpxml"},
      {std::string("cut\0here", 8), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(finalCutDocumentFileName(c.name), c.file) << c.name;
}

}  // namespace
}  // namespace sorvel::integrations
