#include "content/navigation_policy.hpp"

#include <gtest/gtest.h>

using namespace sorvel::content;

TEST(NavigationPolicy, DecisionTable) {
  using D = NavigationDecision;
  struct Case {
    std::optional<std::string_view> url;
    bool linkClick;
    D expected;
  };
  const Case cases[] = {
      {"https://example.org/a", true, D::OpenExternallyAndCancel},
      {"http://example.org", true, D::OpenExternallyAndCancel},
      {"https://example.org/a", false, D::Allow},  // script or form navigation
      {"http://example.org", false, D::Allow},
      {"HTTPS://example.org", true, D::Allow},  // exact, case-sensitive comparison
      {"Http://example.org", true, D::Allow},
      {"httpss://example.org", true, D::Allow},
      {"sorvel-app://app/sorvel-voiceover/other.html", true, D::Allow},
      {"mailto:info@example.org", true, D::Allow},
      {"javascript:void(0)", true, D::Allow},
      {"about:blank", true, D::Allow},
      {"data:text/plain,https://x", true, D::Allow},
      {"other.html", true, D::Allow},  // no scheme
      {"", true, D::Allow},
      {std::nullopt, true, D::Allow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decideNavigation(c.url, c.linkClick), c.expected)
        << (c.url ? *c.url : "<no url>") << " link=" << c.linkClick;
  }
}

TEST(NavigationPolicy, SchemeParsing) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> scheme;
  };
  const Case cases[] = {
      {"https://a", "https"},
      {"x-y+z.1:rest", "x-y+z.1"},
      {":nothing", std::nullopt},
      {"1abc:x", std::nullopt},
      {"a b:x", std::nullopt},
      {"/path/only", std::nullopt},
      {"path/with:colon", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(urlScheme(c.url), c.scheme) << c.url;
}

TEST(NavigationPolicy, NewWindowAddress) {
  EXPECT_EQ(newWindowAddress("https://example.org"), "https://example.org");
  EXPECT_EQ(newWindowAddress("sorvel-app://app/x.html"), "sorvel-app://app/x.html");
  EXPECT_EQ(newWindowAddress(""), std::nullopt);
  EXPECT_EQ(newWindowAddress(std::nullopt), std::nullopt);
}

TEST(NavigationPolicy, TheMainFrameShowsOnlyTheAppPage) {
  EXPECT_TRUE(mainFrameMayShow("sorvel-app://app/sorvel-voiceover/index.html"));
  for (std::optional<std::string_view> other :
       {std::optional<std::string_view>("http://127.0.0.1:8080/evil.html"),
        std::optional<std::string_view>("file:///tmp/dropped.html"),
        std::optional<std::string_view>("about:blank"),
        std::optional<std::string_view>("data:text/html,x"),
        std::optional<std::string_view>("sorvel-app://app.evil/x"),
        std::optional<std::string_view>(""), std::optional<std::string_view>()}) {
    EXPECT_FALSE(mainFrameMayShow(other)) << other.value_or("<none>");
  }
}

TEST(NavigationPolicy, DocumentsWithoutAResponseOfTheirOwn) {
  for (const char* url : {"about:blank", "ABOUT:blank", "about:blank#x", "data:text/html,x",
                          "DATA:,x", "about:other"}) {
    EXPECT_TRUE(isResponselessDocument(url)) << url;
  }
  for (const char* url : {"about:srcdoc", "sorvel-app://app/x", "https://e.org/data:x",
                          "blob:sorvel-app://app/1", "file:///about:blank", "databases"}) {
    EXPECT_FALSE(isResponselessDocument(url)) << url;
  }
  EXPECT_FALSE(isResponselessDocument(std::nullopt));
}
