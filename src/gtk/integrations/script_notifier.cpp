#include <glib.h>

#include <memory>
#include <optional>
#include <string>

#include "gtk/integrations/host_integrations.hpp"
#include "gtk/integrations/script_runner_path.hpp"
#include "integrations/notification_script.hpp"

namespace sorvel::gtk {
namespace {

// A page posting in a loop must not fill the process table: while this many
// runners are alive, further notifications are refused with an error.
constexpr int maxLiveRunners = 4;
constexpr const char* tooMany =
    "Zu viele Mitteilungen auf einmal: diese Mitteilung wird nicht gezeigt.";
constexpr const char* notShown = "Die Mitteilung konnte nicht gezeigt werden: ";

class ScriptNotifier final : public bridge::Notifier {
 public:
  explicit ScriptNotifier(std::filesystem::path runner) : runner_(std::move(runner)) {}

  std::optional<std::string> notify(const std::string& title, const std::string& body) override {
    const std::string script =
        integrations::argumentSafe(integrations::notificationScript(title, body));
    const std::string program = runner_.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-e"),
                    const_cast<char*>(script.c_str()), nullptr};
    if (*live_ >= maxLiveRunners) return std::string(tooMany);
    // No shell, no PATH lookup. The child watch reaps the runner and counts it
    // out; it is never waited for.
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       &error)) {
      std::string why = std::string(notShown) + (error ? error->message : "");
      g_clear_error(&error);
      return why;
    }
    ++*live_;
    g_child_watch_add(
        pid,
        +[](GPid child, gint, gpointer data) {
          auto* live = static_cast<std::shared_ptr<int>*>(data);
          --**live;
          g_spawn_close_pid(child);
          delete live;
        },
        new std::shared_ptr<int>(live_));
    return std::nullopt;
  }

 private:
  std::filesystem::path runner_;
  // Shared with the child watches, which may outlive the notifier.
  std::shared_ptr<int> live_ = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<bridge::Notifier> makeNotifier(std::filesystem::path scriptRunner) {
  return std::make_unique<ScriptNotifier>(std::move(scriptRunner));
}

std::unique_ptr<bridge::Notifier> makeNotifier() { return makeNotifier(scriptRunnerPath()); }

}  // namespace sorvel::gtk
