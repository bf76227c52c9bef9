#include <glib.h>

#include <memory>
#include <string>

#include "gtk/integrations/host_integrations.hpp"
#include "gtk/integrations/script_runner_path.hpp"
#include "integrations/notification_script.hpp"

namespace sorvel::gtk {
namespace {

class ScriptNotifier final : public bridge::Notifier {
 public:
  explicit ScriptNotifier(std::filesystem::path runner) : runner_(std::move(runner)) {}

  void notify(const std::string& title, const std::string& body) override {
    const std::string script =
        integrations::argumentSafe(integrations::notificationScript(title, body));
    const std::string program = runner_.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-e"),
                    const_cast<char*>(script.c_str()), nullptr};
    // No shell, no PATH lookup; without DO_NOT_REAP_CHILD GLib reaps the runner,
    // which is never waited for. A failure to start is deliberately ignored.
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  std::filesystem::path runner_;
};

}  // namespace

std::unique_ptr<bridge::Notifier> makeNotifier(std::filesystem::path scriptRunner) {
  return std::make_unique<ScriptNotifier>(std::move(scriptRunner));
}

std::unique_ptr<bridge::Notifier> makeNotifier() { return makeNotifier(scriptRunnerPath()); }

}  // namespace sorvel::gtk
