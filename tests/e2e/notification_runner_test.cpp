#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "integrations/notification_script.hpp"
#include "support/app_harness.hpp"
#include "support/recording_notification_server.hpp"
#include "support/run_process.hpp"

namespace {

using sorvel::integrations::notificationScript;
using sorvel::test::ProcessResult;
using sorvel::test::RecordingNotificationServer;
using sorvel::test::runProcess;
using namespace std::chrono_literals;

const std::string kRunner =
    (sorvel::test::buildDir() / "libexec/sorvel-voiceover/sorvel-script-runner").string();
const std::string R = "\xEF\xBF\xBD";

TEST(ScriptRunner, PostsExactlyTheTextItWasGiven) {
  const struct {
    std::string title;
    std::string body;
    std::string summary;  // what the service receives
    std::string sentBody;
  } cases[] = {
      {"Test", "Say \"hi\"", "Test", "VANTARO\nSay \"hi\""},
      {"Sorvel Voiceover", "", "Sorvel Voiceover", "VANTARO"},
      {"back\\slash \\\"", "ends in \\", "back\\slash \\\"", "VANTARO\nends in \\"},
      {"<b>Bold</b> & co", "<i>x</i> &amp; 'q'", "<b>Bold</b> & co",
       "VANTARO\n&lt;i&gt;x&lt;/i&gt; &amp;amp; 'q'"},
      {"two\nlines", "a\r\nb\tc", "two\nlines", "VANTARO\na\r\nb\tc"},
      {"$(touch x) `id`", "\"; do shell script \"id", "$(touch x) `id`",
       "VANTARO\n\"; do shell script \"id"},
      {"Grüße \xF0\x9F\x8E\xA4", "bad \xFF\xC3 bytes", "Grüße \xF0\x9F\x8E\xA4",
       "VANTARO\nbad " + R + R + " bytes"},
      // Long, yet inside the kernel's 128 KiB limit for one argument once escaped.
      {std::string(30000, 'T'), std::string(45000, '"'), std::string(30000, 'T'),
       "VANTARO\n" + std::string(45000, '"')},
  };
  RecordingNotificationServer server;
  ASSERT_TRUE(server.start());
  std::size_t expectedCalls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.substr(0, 40));
    const ProcessResult run = runProcess({kRunner, "-e", notificationScript(c.title, c.body)});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    ASSERT_TRUE(server.waitForCalls(++expectedCalls));
    const auto& n = server.calls().back();
    EXPECT_EQ(n.summary, c.summary);
    EXPECT_EQ(n.body, c.sentBody);
    EXPECT_EQ(n.appName, "Sorvel Voiceover");
    EXPECT_EQ(n.appIcon, "sorvel-voiceover");
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_TRUE(n.actions.empty());
    EXPECT_EQ(n.expireTimeout, -1);
  }
}

TEST(ScriptRunner, SendsPlainBodyToServiceWithoutMarkup) {
  RecordingNotificationServer server(/*bodyMarkup=*/false);
  ASSERT_TRUE(server.start());
  const ProcessResult run = runProcess({kRunner, "-e", notificationScript("T", "<b>&</b>")});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  ASSERT_TRUE(server.waitForCalls(1));
  EXPECT_EQ(server.calls()[0].body, "VANTARO\n<b>&</b>");
}

TEST(ScriptRunner, RefusesEverythingElse) {
  const std::string marker = std::string(g_get_tmp_dir()) + "/runner-ran-a-shell";
  const std::string valid = notificationScript("T", "B");
  const std::vector<std::vector<std::string>> refused = {
      {kRunner},
      {kRunner, "-e"},
      {kRunner, valid},
      {kRunner, "-x", valid},
      {kRunner, "-e", valid, "extra"},
      {kRunner, "-e", valid + "\n"},
      {kRunner, "-e", "do shell script \"touch " + marker + "\""},
      {kRunner, "-e", "display notification \"a\" with title \"b\" subtitle \"OTHER\""},
      {kRunner, "-e", "display notification \"a\" with title \"b\"; touch " + marker},
  };
  RecordingNotificationServer server;
  ASSERT_TRUE(server.start());
  for (const auto& argv : refused) {
    SCOPED_TRACE(argv.size() > 2 ? argv[2] : std::to_string(argv.size()) + " arguments");
    const ProcessResult run = runProcess(argv);
    ASSERT_TRUE(run.exited);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("sorvel-script-runner: "), std::string::npos)
        << run.standardError;
  }
  sorvel::test::runFor(200ms);
  EXPECT_TRUE(server.calls().empty());
  EXPECT_FALSE(g_file_test(marker.c_str(), G_FILE_TEST_EXISTS));
}

TEST(ScriptRunner, FailsWhenNoNotificationServiceAnswers) {
  const ProcessResult run = runProcess({kRunner, "-e", notificationScript("T", "B")});
  ASSERT_TRUE(run.exited);
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_NE(run.standardError.find("notification not posted"), std::string::npos)
      << run.standardError;
}

}  // namespace
