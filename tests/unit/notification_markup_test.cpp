#include "integrations/notification_markup.hpp"

#include <gtest/gtest.h>

namespace sorvel::integrations {
namespace {

TEST(NotificationMarkup, BodyCarriesLabelAndEscapesOnlyForMarkupServers) {
  const struct {
    std::string body;
    bool markup;
    std::string sent;
  } cases[] = {
      {"", true, "VANTARO"},
      {"", false, "VANTARO"},
      {"Take 1 saved", true, "VANTARO\nTake 1 saved"},
      {"<b>&amp;</b> \"q\" 'a'", true, "VANTARO\n&lt;b&gt;&amp;amp;&lt;/b&gt; \"q\" 'a'"},
      {"<b>&amp;</b>", false, "VANTARO\n<b>&amp;</b>"},
      {"two\nlines", true, "VANTARO\ntwo\nlines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notificationBody(c.body, c.markup), c.sent) << c.body << " markup " << c.markup;
  }
}

}  // namespace
}  // namespace sorvel::integrations
