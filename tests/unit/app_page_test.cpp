#include "content/app_page.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace sorvel::content {
namespace {

TEST(AppPage, OnlyTheAppSchemeWithHostAppAndAPath) {
  struct Case {
    std::string_view uri;
    bool own;
  };
  const Case cases[] = {
      {"sorvel-app://app/sorvel-voiceover/index.html", true},
      {"sorvel-app://app/sorvel-voiceover/index.html?x#y", true},
      {"SORVEL-APP://app/x", true},
      {"sorvel-app://app/", true},
      {"sorvel-app://app", false},
      {"sorvel-app://app.evil/x", false},
      {"sorvel-app://apple/x", false},
      {"sorvel-app://App/x", false},
      {"sorvel-app://app@evil/x", false},
      {"sorvel-app://evil@app/x", false},
      {"sorvel-app://app:80/x", false},
      {"sorvel-app:app/x", false},
      {"sorvel-app:/app/x", false},
      {"sorvel-app:///app/x", false},
      {"sorvel-apps://app/x", false},
      {"sorvel-ap://app/x", false},
      {"sorvel-app", false},
      {"https://app/x", false},
      {"http://127.0.0.1/sorvel-app://app/", false},
      {"file:///sorvel-app://app/", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/html,sorvel-app://app/", false},
      {"blob:sorvel-app://app/1234", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAppPage(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace sorvel::content
