#include "app/website.hpp"

#include <gtest/gtest.h>

using namespace sorvel::app;

TEST(Website, HostOfHttpsAddresses) {
  struct Case {
    std::string_view address;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://www.vantaro.de", "www.vantaro.de"},
      {"https://www.vantaro.de/", "www.vantaro.de"},
      {"https://www.vantaro.de:8443/de/?q=1#x", "www.vantaro.de"},
      {"HTTPS://WWW.Vantaro.DE/x", "www.vantaro.de"},
      {"https://shop.example.org?x", "shop.example.org"},
      {"http://www.vantaro.de", std::nullopt},
      {"ftp://www.vantaro.de", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://www.vantaro.de@evil.example", std::nullopt},
      {"https://www.vantaro.de /x", std::nullopt},
      {"https://www.vantaro.de\n", std::nullopt},
      {"www.vantaro.de", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(httpsHost(c.address), c.host) << c.address;
}

TEST(Website, SettingFallsBackToDefault) {
  EXPECT_EQ(websiteFromSetting(std::nullopt), "https://www.vantaro.de");
  EXPECT_EQ(websiteFromSetting("http://www.other.de"), "https://www.vantaro.de");
  EXPECT_EQ(websiteFromSetting("javascript:alert(1)"), "https://www.vantaro.de");
  EXPECT_EQ(websiteFromSetting("https://www.other.de/impressum"), "https://www.other.de/impressum");
}
