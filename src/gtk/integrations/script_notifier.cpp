#include <glib.h>

#include <memory>
#include <optional>
#include <string>

#include "gtk/integrations/host_integrations.hpp"
#include "gtk/integrations/script_runner_path.hpp"
#include "gtk/support/main_loop_work.hpp"
#include "integrations/notification_script.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

// A page posting in a loop must not fill the process table: while this many
// runners are starting or alive, further notifications are refused with an error.
constexpr int maxLiveRunners = 4;
constexpr const char* tooMany =
    "Zu viele Mitteilungen auf einmal: diese Mitteilung wird nicht gezeigt.";
constexpr const char* notShown = "Die Mitteilung konnte nicht gezeigt werden: ";
constexpr const char* notPosted = "der Mitteilungsdienst hat sie nicht angenommen.";

// Runners starting or alive; main loop only. Shared with the child watches and
// the spawn jobs' answers, which may outlive the notifier.
using LiveCount = std::shared_ptr<int>;
using Answer = std::shared_ptr<bridge::DoneFn>;

// What the child watch of one runner holds.
struct Runner {
  LiveCount live;
  Answer answer;
};

// On the spawn thread: forking the app's large process and waiting for the
// child's exec took 10-25 ms each on a busy machine, too long for the window.
// No shell, no PATH lookup. The child watch (on the main loop) reaps the
// runner, counts it out and answers by its exit status: the runner ends with
// an error when the notification service did not take the notification.
// On success the watch takes `runner` over.
std::optional<std::string> spawnRunner(const std::string& program, const std::string& script,
                                       Runner& runner) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-e"),
                  const_cast<char*>(script.c_str()), nullptr};
  GPid pid = 0;
  GErrorPtr error;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                     OutError(error))) {
    return std::string(notShown) + (error ? error->message : "");
  }
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      +[](GPid child, gint status, gpointer data) {
        const Runner& ended = *static_cast<Runner*>(data);
        --*ended.live;
        g_spawn_close_pid(child);
        GErrorPtr failed;
        if (g_spawn_check_wait_status(status, OutError(failed)))
          return (*ended.answer)(std::nullopt);
        (*ended.answer)(std::string(notShown) + notPosted);
      },
      handOff(std::make_unique<Runner>(std::move(runner))), deleteData<Runner>);
  return std::nullopt;
}

class ScriptNotifier final : public bridge::Notifier {
 public:
  explicit ScriptNotifier(std::filesystem::path runner)
      : runner_(std::move(runner)), spawns_(makeMainLoopWorkQueue(maxLiveRunners)) {}

  void notify(const std::string& title, const std::string& body, bridge::DoneFn done) override {
    if (*live_ >= maxLiveRunners) return done(std::string(tooMany));
    auto answer = std::make_shared<bridge::DoneFn>(std::move(done));
    // The answer moves from the job to the child watch or to the job's
    // continuation, so the page's reply is never released on the spawn thread.
    const bool queued =
        spawns_->submit([program = runner_.string(), title, body, live = live_, answer]() mutable {
          const std::string script =
              integrations::argumentSafe(integrations::notificationScript(title, body));
          Runner runner{live, std::move(answer)};
          std::optional<std::string> error = spawnRunner(program, script, runner);
          if (!error) return bridge::WorkQueue::Continuation();  // the child watch answers
          return bridge::WorkQueue::Continuation(
              [error = std::move(error), runner = std::move(runner)] {
                --*runner.live;  // no runner to count out later
                (*runner.answer)(error);
              });
        });
    if (!queued) return (*answer)(std::string(tooMany));
    ++*live_;  // the answers come on this thread, after this returns
  }

 private:
  std::filesystem::path runner_;
  LiveCount live_ = std::make_shared<int>(0);
  std::unique_ptr<bridge::WorkQueue> spawns_;
};

}  // namespace

std::unique_ptr<bridge::Notifier> makeNotifier(std::filesystem::path scriptRunner) {
  return std::make_unique<ScriptNotifier>(std::move(scriptRunner));
}

std::unique_ptr<bridge::Notifier> makeNotifier() { return makeNotifier(scriptRunnerPath()); }

}  // namespace sorvel::gtk
