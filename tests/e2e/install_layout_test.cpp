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
  const ProcessResult install =
      runProcess({"cmake", "--install", buildDir().string(), "--prefix", prefix.string()}, 120s);
  ASSERT_EQ(install.exitStatus, 0) << install.standardOutput << install.standardError;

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
  const ProcessResult valid = runProcess({"desktop-file-validate", entry.string()});
  EXPECT_EQ(valid.exitStatus, 0) << valid.standardOutput << valid.standardError;
  const fs::path icons = prefix / "share" / "icons" / "hicolor";
  EXPECT_TRUE(fs::exists(icons / "scalable" / "apps" / "sorvel-voiceover.svg"));
  for (const char* size :
       {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "512x512"}) {
    EXPECT_TRUE(fs::exists(icons / size / "apps" / "sorvel-voiceover.png")) << size;
  }
  // Software centres find the app through its metainfo, which names the desktop entry.
  const fs::path metainfo = prefix / "share" / "metainfo" / "de.sorvel.Voiceover.metainfo.xml";
  const ProcessResult metainfoValid =
      runProcess({"appstreamcli", "validate", "--no-net", metainfo.string()});
  EXPECT_EQ(metainfoValid.exitStatus, 0)
      << metainfoValid.standardOutput << metainfoValid.standardError;
  EXPECT_NE(readFile(metainfo).value_or("").find("sorvel-voiceover.desktop"), std::string::npos);
}

}  // namespace
}  // namespace sorvel::test
