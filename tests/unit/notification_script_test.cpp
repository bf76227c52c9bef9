#include "integrations/notification_script.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sorvel::integrations {
namespace {

TEST(NotificationScript, EscapeTable) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Take 1 saved", "Take 1 saved"},
      {"\\", "\\\\"},
      {"\"", "\\\""},
      {"\\\"", "\\\\\\\""},  // backslashes doubled before quotes are escaped
      {"end\\", "end\\\\"},
      {"'single' & <x>\n\t", "'single' & <x>\n\t"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scriptEscape(c.in), c.out) << c.in;
}

TEST(NotificationScript, StatementText) {
  const struct {
    std::string title;
    std::string body;
    std::string script;
  } cases[] = {
      {"Test", "Say \"hi\"",
       "display notification \"Say \\\"hi\\\"\" with title \"Test\" subtitle \"VANTARO\""},
      {"T", "", "display notification \"\" with title \"T\" subtitle \"VANTARO\""},
      {"Sorvel Voiceover", "ends in \\",
       "display notification \"ends in \\\\\" with title \"Sorvel Voiceover\" subtitle "
       "\"VANTARO\""},
      {"two\nlines", "a\nb",
       "display notification \"a\nb\" with title \"two\nlines\" subtitle "
       "\"VANTARO\""},
  };
  for (const auto& c : cases) EXPECT_EQ(notificationScript(c.title, c.body), c.script);
}

TEST(NotificationScript, ParseUndoesEscapingForHostileText) {
  const std::string hostile[] = {
      "",
      "plain",
      "\"",
      "\\",
      "\\\"",
      "\" with title \"fake\" subtitle \"VANTARO\"",
      "\"; do shell script \"rm -rf ~\"",
      "$(touch /tmp/x) `id` ; | & > <",
      "line\nbreak\r\n\ttab",
      std::string("nul\0inside", 10),
      "\xFF\xFE not utf8 \xC3",
      std::string(100000, '\\') + std::string(100000, '"'),
  };
  for (const auto& title : hostile) {
    for (const auto& body : hostile) {
      const auto parsed = parseNotificationScript(notificationScript(title, body));
      ASSERT_TRUE(parsed.has_value())
          << testing::PrintToString(title) << " / " << testing::PrintToString(body).substr(0, 80);
      EXPECT_EQ(parsed->title, title);
      EXPECT_EQ(parsed->body, body);
    }
  }
}

TEST(NotificationScript, ParseRefusesAnythingElse) {
  const std::string refused[] = {
      "",
      "display notification \"a\"",
      "display notification \"a\" with title \"b\"",
      "display notification \"a\" with title \"b\" subtitle \"OTHER\"",
      "display notification \"a\" with title \"b\" subtitle \"VANTARO\" ",
      "display notification \"a\" with title \"b\" subtitle \"VANTARO\"\n",
      "display notification \"a\" with title \"b\" subtitle \"VANTARO\"; beep",
      " display notification \"a\" with title \"b\" subtitle \"VANTARO\"",
      "Display notification \"a\" with title \"b\" subtitle \"VANTARO\"",
      "display  notification \"a\" with title \"b\" subtitle \"VANTARO\"",
      "display notification \"a\\n\" with title \"b\" subtitle \"VANTARO\"",  // unknown escape
      "display notification \"a\\\" with title \"b\" subtitle \"VANTARO\"",   // quote escaped
      "display notification \"a\" with title \"b\\\" subtitle \"VANTARO\"",
      "display notification \"a\" with title \"b\" subtitle \"VANTARO\\\"",
      "display notification \"a\"b\" with title \"c\" subtitle \"VANTARO\"",  // bare quote
      "do shell script \"id\"",
  };
  for (const auto& script : refused) {
    EXPECT_EQ(parseNotificationScript(script), std::nullopt) << script;
  }
}

}  // namespace
}  // namespace sorvel::integrations
