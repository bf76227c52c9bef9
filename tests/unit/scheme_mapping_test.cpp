#include "content/scheme_mapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "content/url_path.hpp"

namespace sorvel::content {
namespace {

constexpr const char* root = "/srv/app/web";

// The whole way from a requested address to the served file, as the handler runs it.
std::optional<std::string> fileFor(const std::string& url) {
  const auto path = decodedURLPath(url);
  if (!path) return std::nullopt;
  return mapContentPath(root, *path);
}

struct Case {
  const char* url;
  std::optional<std::string> file;  // nothing: the request fails
};

class SchemeMapping : public ::testing::TestWithParam<Case> {};

TEST_P(SchemeMapping, MapsAddressToFileInsideRootOrFails) {
  const Case& c = GetParam();
  EXPECT_EQ(fileFor(c.url), c.file) << c.url;
}

const std::string web = root;

INSTANTIATE_TEST_SUITE_P(
    Addresses, SchemeMapping,
    ::testing::Values(
        // The start page and the index rule.
        Case{"sorvel-app://app/sorvel-voiceover/index.html", web + "/sorvel-voiceover/index.html"},
        Case{"sorvel-app://app/", web + "/index.html"},
        Case{"sorvel-app://app", web + "/index.html"},
        // A folder address loses its trailing slash and gets no index.html.
        Case{"sorvel-app://app/sorvel-voiceover/", web + "/sorvel-voiceover"},
        // Leading slashes, dot segments that stay inside, query and fragment.
        Case{"sorvel-app://app//x.js", web + "/x.js"},
        Case{"sorvel-app://app///a//b/./c.css", web + "/a/b/c.css"},
        Case{"sorvel-app://app/a/../b.js", web + "/b.js"},
        Case{"sorvel-app://app/index.html?x=1#top", web + "/index.html"},
        Case{"sorvel-app://app/index.html#a/../../x", web + "/index.html"},
        Case{"sorvel-app://other-host/x.js", web + "/x.js"},
        // Escapes are decoded before mapping.
        Case{"sorvel-app://app/with%20space.txt", web + "/with space.txt"},
        Case{"sorvel-app://app/a%2Fb.js", web + "/a/b.js"},
        Case{"sorvel-app://app/a/..%2Fb.js", web + "/b.js"},
        Case{"sorvel-app://app/%252e%252e/x", web + "/%2e%2e/x"},  // decoded once only
        // Traversal attempts.
        Case{"sorvel-app://app/../secret.txt", std::nullopt},
        Case{"sorvel-app://app/..%2Fsecret.txt", std::nullopt},
        Case{"sorvel-app://app/..%2fsecret.txt", std::nullopt},
        Case{"sorvel-app://app/%2e%2e/secret.txt", std::nullopt},
        Case{"sorvel-app://app/%2E%2E%2Fsecret.txt", std::nullopt},
        Case{"sorvel-app://app/a/../../secret.txt", std::nullopt},
        Case{"sorvel-app://app/..%2F..%2F..%2Fetc/passwd", std::nullopt},
        Case{"sorvel-app://app/..", std::nullopt}, Case{"sorvel-app://app/%2e%2e", std::nullopt},
        // Siblings that share the root's name as a prefix.
        Case{"sorvel-app://app/..%2Fweb2/secret.txt", std::nullopt},
        Case{"sorvel-app://app/..%2Fweb", std::nullopt},
        Case{"sorvel-app://app/..%2Fweb/x.js", web + "/x.js"},
        // NUL bytes and malformed escapes.
        Case{"sorvel-app://app/index.html%00.png", std::nullopt},
        Case{"sorvel-app://app/%00", std::nullopt}, Case{"sorvel-app://app/bad%zz", std::nullopt},
        Case{"sorvel-app://app/bad%2", std::nullopt}, Case{"sorvel-app://app/bad%", std::nullopt}));

TEST(SchemeMappingLimits, OverLongNamesAndPathsFail) {
  EXPECT_TRUE(mapContentPath(root, "/" + std::string(255, 'a')).has_value());
  EXPECT_FALSE(mapContentPath(root, "/" + std::string(256, 'a')).has_value());
  std::string deep;
  for (int i = 0; i < 50; ++i) deep += "/" + std::string(100, 'd');
  EXPECT_FALSE(mapContentPath(root, deep).has_value());
}

TEST(SchemeMappingStandardize, ResolvesSegmentsLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"/", "/"},
      {"//x", "/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(standardizePath(in), out) << in;
}

TEST(SchemeContentType, RegistryAnswerWithTwoFixedTypes) {
  struct TypeCase {
    const char* file;
    std::optional<std::string> registry;
    const char* served;
  };
  const TypeCase cases[] = {
      {"/w/index.html", "text/html", "text/html"},
      {"/w/app.js", "text/javascript", "text/javascript"},
      {"/w/noext", std::nullopt, "application/octet-stream"},
      {"/w/x.unknownext", std::string(), "application/octet-stream"},
      {"/w/manifest.webmanifest", "application/octet-stream", "application/manifest+json"},
      {"/w/manifest.webmanifest", std::nullopt, "application/manifest+json"},
      {"/w/MANIFEST.WEBMANIFEST", "application/octet-stream", "application/octet-stream"},
      {"/w/manifest.webmanifest.bak", "application/x-trash", "application/x-trash"},
      {"/w.webmanifest/file", std::nullopt, "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.file, c.registry), c.served) << c.file;
}

}  // namespace
}  // namespace sorvel::content
