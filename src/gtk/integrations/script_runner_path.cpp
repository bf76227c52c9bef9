#include "gtk/integrations/script_runner_path.hpp"

#include <system_error>

namespace sorvel::gtk {

std::filesystem::path scriptRunnerPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without our own location there is no runner to trust; an empty path fails to start.
  if (error) return {};
  return self.parent_path().parent_path() / "libexec" / "sorvel-voiceover" / "sorvel-script-runner";
}

}  // namespace sorvel::gtk
