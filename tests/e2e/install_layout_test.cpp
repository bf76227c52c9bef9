#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// Installs the build into a fresh prefix; the installed executable must serve
// that prefix's web folder and run its page's bridge messages.
TEST(InstallLayout, InstalledExecutableServesItsOwnPrefix) {
  const fs::path prefix = fs::temp_directory_path() / "prefix";
  const auto [status, out] =
      runCommand({"cmake", "--install", buildDir().string(), "--prefix", prefix.string()});
  ASSERT_EQ(status, 0) << out;

  // A page only this prefix has: it saves a marker file through the bridge.
  const fs::path page =
      prefix / "share" / "sorvel-voiceover" / "web" / "sorvel-voiceover" / "index.html";
  ASSERT_TRUE(fs::exists(page));
  writeFile(page,
            "<!doctype html><body><script>webkit.messageHandlers.sorvel.postMessage("
            "{cmd: 'save', name: 'installed.wav', b64: 'AAAA'});</script></body>");

  ChildApp app({}, prefix / "bin" / "sorvel-voiceover");
  const fs::path marker = musicDir() / "Sorvel Voiceover" / "installed.wav";
  EXPECT_TRUE(runUntil([&] { return fs::exists(marker); }, 40s));
  app.terminate();
  app.waitForExit();

  const fs::path entry = prefix / "share" / "applications" / "sorvel-voiceover.desktop";
  const auto [valid, report] = runCommand({"desktop-file-validate", entry.string()});
  EXPECT_EQ(valid, 0) << report;
  EXPECT_TRUE(fs::exists(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" /
                         "sorvel-voiceover.svg"));
}

}  // namespace
}  // namespace sorvel::test
