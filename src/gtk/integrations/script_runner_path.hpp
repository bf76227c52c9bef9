#pragma once

#include <filesystem>

namespace sorvel::gtk {

// The notification script runner: ../libexec/sorvel-voiceover/sorvel-script-runner
// from the folder of the running executable, the same in the build tree and in an
// installed prefix. Never looked up on PATH.
std::filesystem::path scriptRunnerPath();

}  // namespace sorvel::gtk
