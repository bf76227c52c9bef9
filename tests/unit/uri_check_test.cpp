#include "bridge/uri_check.hpp"

#include <gtest/gtest.h>

#include "bridge/error_text.hpp"

using namespace sorvel::bridge;

TEST(AbsoluteURI, SchemeColonAndURICharactersOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/", true},
      {"https://example.org/a%20b?x=1&y=%C3%BC#frag", true},
      {"http://[::1]:8080/p", true},
      {"mailto:a@b.c", true},
      {"file:///home/u/Music/Sorvel%20Voiceover", true},
      {"x-scheme+1.2:anything", true},
      {"urn:isbn:0451450523", true},
      {"about:", true},
      {"", false},
      {":nothing", false},
      {"1http://x", false},
      {"ht tp://x", false},
      {"example.org", false},
      {"/absolute/path", false},
      {"//example.org/", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"https://example.org/%2", false},
      {"https://example.org/%zz", false},
      {"https://example.org/#a#b", false},
      {"https://example.org/ü", false},
      {"https://example.org/<script>", false},
      {"https://example.org/\"q\"", false},
      {"https://example.org/{x}", false},
  };
  for (const auto& [text, absolute] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isAbsoluteURI(text), absolute);
  }
}

TEST(ErrorText, GermanForCommonFailuresAndAlwaysSomeText) {
  EXPECT_EQ(describeError(ENOSPC), "Auf dem Gerät ist kein Speicherplatz mehr verfügbar");
  EXPECT_EQ(describeError(EIO), "Eingabe-/Ausgabefehler");
  EXPECT_EQ(describeError(ENOTDIR), "Ist kein Verzeichnis");
  EXPECT_FALSE(describeError(ETXTBSY).empty());
  EXPECT_FALSE(describeError(99999).empty());
}
