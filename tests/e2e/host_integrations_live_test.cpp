#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"
#include "support/app_harness.hpp"
#include "support/recording_notification_server.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

ScriptResult post(AppHarness& app, const std::string& message) {
  return app.callAsync("return await window.webkit.messageHandlers.sorvel.postMessage(" + message +
                       ");");
}

// A fake editor registered under the full version's id; it keeps a copy of the
// document it was handed.
fs::path installFakeEditor() {
  const fs::path dir = homeDir() / "fake-editor";
  const fs::path copy = dir / "received.fcpxml";
  writeFile(dir / "editor.sh", "#!/bin/sh\ncp \"$1\" '" + copy.string() + ".part' && mv '" +
                                   copy.string() + ".part' '" + copy.string() + "'\n");
  fs::permissions(dir / "editor.sh", fs::perms::owner_all);
  writeFile(fs::path(g_get_user_data_dir()) / "applications" / "com.apple.FinalCut.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" +
                (dir / "editor.sh").string() + " %f\n");
  return copy;
}

TEST(HostIntegrationsLive, SavedTakeGoesToTheEditorFromThePage) {
  const fs::path received = installFakeEditor();
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());

  const ScriptResult saved =
      post(app, R"({"cmd": "save", "name": "Take 1.wav", "b64": "UklGRg=="})");
  ASSERT_TRUE(saved.ok) << saved.error;
  // The reply is the saved file's path as a JSON string.
  const std::string path = saved.json.substr(1, saved.json.size() - 2);
  EXPECT_EQ(fs::path(path).filename(), "Take 1.wav");

  const ScriptResult handedOff =
      post(app, R"({"cmd": "finalcut", "path": )" + saved.json +
                    R"(, "name": "Take 1", "dur": 2.5, "ch": 2, "rate": 44100})");
  ASSERT_TRUE(handedOff.ok) << handedOff.error;
  EXPECT_EQ(handedOff.json, "true");

  ASSERT_TRUE(runUntil([&] { return fs::exists(received); }));
  const auto expected =
      integrations::finalCutDocument({integrations::fileURL(path), "Take 1", 2.5, 2, 44100});
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(readFile(received), *expected);
}

TEST(HostIntegrationsLive, FinalCutMissingRejectsWithTheGermanText) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const ScriptResult result = post(app, R"({"cmd": "finalcut", "path": "/t/a.wav"})");
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("Final Cut Pro wurde auf diesem Mac nicht gefunden."),
            std::string::npos)
      << result.error;
}

TEST(HostIntegrationsLive, NotificationFromThePageReachesTheDesktop) {
  RecordingNotificationServer server;
  ASSERT_TRUE(server.start());
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());

  const ScriptResult withText =
      post(app, R"({"cmd": "notify", "title": "Gespeichert", "body": "Say \"hi\" <&> \\"})");
  ASSERT_TRUE(withText.ok) << withText.error;
  EXPECT_EQ(withText.json, "true");
  ASSERT_TRUE(server.waitForCalls(1));
  EXPECT_EQ(server.calls()[0].summary, "Gespeichert");
  EXPECT_EQ(server.calls()[0].body, "VANTARO\nSay \"hi\" &lt;&amp;&gt; \\");

  const ScriptResult defaults = post(app, R"({"cmd": "notify"})");
  ASSERT_TRUE(defaults.ok) << defaults.error;
  ASSERT_TRUE(server.waitForCalls(2));
  EXPECT_EQ(server.calls()[1].summary, "Sorvel Voiceover");
  EXPECT_EQ(server.calls()[1].body, "VANTARO");
}

}  // namespace
}  // namespace sorvel::test
