#include "content/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sorvel::content {
namespace {

TEST(JsonString, EscapesWhatCouldEndTheLiteralOrTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sprecher Take.wav", R"("Sprecher Take.wav")"},
      {"", R"("")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"("a\\b")"},
      {"\");alert(1);(\"", R"("\");alert(1);(\"")"},
      {"line\nbreak\r\t", R"("line\u000abreak\u000d\u0009")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x7f", R"("\u007f")"},
      {"Grüße – Take №1.wav", "\"Grüße – Take №1.wav\""},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"</script>", R"("</script>")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(jsonString(text), json) << text;
}

}  // namespace
}  // namespace sorvel::content
