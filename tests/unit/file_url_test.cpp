#include "integrations/file_url.hpp"

#include <gtest/gtest.h>

namespace sorvel::integrations {
namespace {

TEST(FileURL, PercentEncodesOutsideThePathSet) {
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"/Users/me/Music/Sorvel Voiceover/Take 1.wav",
       "file:///Users/me/Music/Sorvel%20Voiceover/Take%201.wav"},
      {"/a/Rock&Roll.wav", "file:///a/Rock&Roll.wav"},
      {"/keep/-._~!$&'()*+,;=:@/AZaz09", "file:///keep/-._~!$&'()*+,;=:@/AZaz09"},
      {"/x/100%.wav", "file:///x/100%25.wav"},
      {"/x/#?[]{}<>\"\\|^`", "file:///x/%23%3F%5B%5D%7B%7D%3C%3E%22%5C%7C%5E%60"},
      {"/x/Grüße.wav", "file:///x/Gr%C3%BC%C3%9Fe.wav"},
      {"/x/\t\n\r\x7F", "file:///x/%09%0A%0D%7F"},
      {"/x/\xFF\xC3", "file:///x/%FF%C3"},  // not UTF-8: encoded as it stands
      {"/", "file:///"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileURL(c.path), c.url) << c.path;
}

TEST(FileURL, EmbeddedNulIsEncodedNotCut) {
  EXPECT_EQ(fileURL(std::string_view("/a\0b", 4)), "file:///a%00b");
}

TEST(FileURL, RelativePathsJoinTheCurrentFolder) {
  const struct {
    const char* path;
    const char* cwd;
    const char* absolute;
  } cases[] = {
      {"/abs/take.wav", "/home/me", "/abs/take.wav"},
      {"take.wav", "/home/me", "/home/me/take.wav"},
      {"../up.wav", "/home/me/", "/home/me/../up.wav"},
      {"take.wav", "/", "/take.wav"},
      {"", "/home/me", "/home/me/"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolutePath(c.path, c.cwd), c.absolute) << c.path;
}

}  // namespace
}  // namespace sorvel::integrations
