#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/integrations/host_integrations.hpp"
#include "gtk/integrations/script_runner_path.hpp"
#include "support/app_harness.hpp"
#include "support/recording_notification_server.hpp"

namespace {

using sorvel::test::RecordingNotificationServer;
using namespace std::chrono_literals;

// Children of this process that are still in the process table (zombies included).
int childProcesses() {
  int count = 0;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    std::string ppid;
    std::istringstream rest(line.substr(close + 1));
    rest >> state >> ppid;
    if (ppid == self) ++count;
  }
  return count;
}

// The answers of notifications asked for one after the other, in the order
// they came; each is nothing (shown) or why it is not shown.
struct Answers {
  std::vector<std::optional<std::string>> got;
  int asked = 0;
  void ask(sorvel::bridge::Notifier& notifier, const std::string& title, const std::string& body) {
    ++asked;
    notifier.notify(title, body,
                    [this](std::optional<std::string> error) { got.push_back(std::move(error)); });
  }
  bool all() {
    return sorvel::test::runUntil([this] { return static_cast<int>(got.size()) >= asked; }, 10s) &&
           static_cast<int>(got.size()) == asked;
  }
};

TEST(ScriptNotifier, RunnerIsFoundBesideTheExecutable) {
  EXPECT_EQ(sorvel::gtk::scriptRunnerPath(),
            sorvel::test::buildDir() / "libexec/sorvel-voiceover/sorvel-script-runner");
  EXPECT_TRUE(std::filesystem::exists(sorvel::gtk::scriptRunnerPath()));
}

TEST(ScriptNotifier, NotificationsReachTheServiceAndLeaveNoChildBehind) {
  RecordingNotificationServer server;
  ASSERT_TRUE(server.start());
  auto notifier = sorvel::gtk::makeNotifier();
  Answers answers;
  answers.ask(*notifier, "Test", "Say \"hi\"");
  answers.ask(*notifier, "Zwei", std::string("nul\0byte", 8));
  ASSERT_TRUE(answers.all());
  EXPECT_EQ(answers.got, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  ASSERT_TRUE(server.waitForCalls(2));
  auto calls = server.calls();
  std::sort(calls.begin(), calls.end(),
            [](const auto& a, const auto& b) { return a.summary < b.summary; });
  EXPECT_EQ(calls[0].summary, "Test");
  EXPECT_EQ(calls[0].body, "VANTARO\nSay \"hi\"");
  EXPECT_EQ(calls[1].summary, "Zwei");
  EXPECT_EQ(calls[1].body,
            "VANTARO\nnul\xEF\xBF\xBD"
            "byte");
  // The runners were never waited for; GLib must still have reaped them.
  EXPECT_TRUE(sorvel::test::runUntil([] { return childProcesses() == 0; }, 5s))
      << childProcesses() << " children left";
}

TEST(ScriptNotifier, RunnerThatCannotStartIsReportedAsNotShown) {
  RecordingNotificationServer server;
  ASSERT_TRUE(server.start());
  // Beyond the kernel's 128 KiB limit for one argument the runner cannot start
  // either; like any failed start the caller hears that nothing is shown.
  for (auto [runner, body] :
       {std::pair<std::string, std::string>{"/nonexistent/sorvel-script-runner", "B"},
        {"", "B"},
        {sorvel::gtk::scriptRunnerPath().string(), std::string(200000, 'x')}}) {
    SCOPED_TRACE(runner);
    auto notifier = sorvel::gtk::makeNotifier(runner);
    Answers answers;
    answers.ask(*notifier, "T", body);
    ASSERT_TRUE(answers.all());
    const auto& error = answers.got[0];
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("Die Mitteilung konnte nicht gezeigt werden: ")) << *error;
    // A start that failed leaves room for the next.
    Answers again;
    for (int i = 0; i < 4; ++i) again.ask(*notifier, "T", body);
    ASSERT_TRUE(again.all());
    for (const auto& e : again.got) {
      ASSERT_TRUE(e.has_value());
      EXPECT_TRUE(e->starts_with("Die Mitteilung konnte nicht gezeigt werden: ")) << *e;
    }
  }
  sorvel::test::runFor(300ms);
  EXPECT_TRUE(server.calls().empty());
}

TEST(ScriptNotifier, RunnerThatEndsInFailureIsReportedAsNotShown) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "failing-runners";
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    const char* script;  // empty: the real runner, with no notification service running
  } cases[] = {
      {"no service", ""},
      {"exit 1", "#!/bin/sh\nexit 1\n"},
      {"killed", "#!/bin/sh\nkill -9 $$\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path runner = sorvel::gtk::scriptRunnerPath();
    if (*c.script) {
      runner = dir / (std::string(c.name) + ".sh");
      std::ofstream(runner) << c.script;
      std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    }
    auto notifier = sorvel::gtk::makeNotifier(runner);
    Answers answers;
    answers.ask(*notifier, "T", "B");
    ASSERT_TRUE(answers.all());
    EXPECT_EQ(answers.got[0],
              "Die Mitteilung konnte nicht gezeigt werden: der "
              "Mitteilungsdienst hat sie nicht angenommen.");
  }
  EXPECT_TRUE(sorvel::test::runUntil([] { return childProcesses() == 0; }, 5s));
}

}  // namespace

namespace {

TEST(ScriptNotifier, OnlyAFewRunnersLiveAtOnceAndFurtherNotificationsAreRefused) {
  // A runner that takes its time, counting its starts.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "slow-runner";
  std::filesystem::create_directories(dir);
  const std::filesystem::path runner = dir / "runner.sh";
  const std::filesystem::path starts = dir / "starts";
  std::ofstream(runner) << "#!/bin/sh\necho x >> '" << starts.string() << "'\nsleep 2\n";
  std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
  auto notifier = sorvel::gtk::makeNotifier(runner);
  // All asked at once, before any runner has started: those still being
  // started count as much as those running.
  Answers answers;
  for (int i = 0; i < 20; ++i) answers.ask(*notifier, "T", std::to_string(i));
  const std::string tooMany =
      "Zu viele Mitteilungen auf einmal: diese Mitteilung wird nicht gezeigt.";
  // Refusals answer at once, the others when their runner has ended.
  EXPECT_EQ(answers.got, std::vector<std::optional<std::string>>(16, tooMany));
  ASSERT_TRUE(sorvel::test::runUntil([] { return childProcesses() == 4; }, 10s));
  ASSERT_TRUE(answers.all());
  EXPECT_EQ(answers.got.size(), 20u);
  EXPECT_EQ(std::count(answers.got.begin(), answers.got.end(), std::nullopt), 4);
  ASSERT_TRUE(sorvel::test::runUntil([] { return childProcesses() == 0; }, 10s));
  auto lines = [&] {
    std::ifstream in(starts);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  };
  EXPECT_EQ(lines(), 4);
  // Once they ended there is room again.
  Answers later;
  later.ask(*notifier, "T", "again");
  EXPECT_TRUE(sorvel::test::runUntil([] { return childProcesses() == 1; }, 10s));
  ASSERT_TRUE(later.all());
  EXPECT_EQ(later.got[0], std::nullopt);
  EXPECT_TRUE(sorvel::test::runUntil([] { return childProcesses() == 0; }, 10s));
  EXPECT_EQ(lines(), 5);
}

}  // namespace
