#pragma once

#include <cstddef>
#include <optional>

namespace sorvel::app {

// How many processors the page's workers share. The engine's
// navigator.hardwareConcurrency counts every processor online, also those the
// process may not run on (taskset, a container's cpuset), so workers sized by
// it crowd onto the few it has. The process's CPU affinity is what counts;
// where it is unknown, the processors online; never fewer than one.
int usableProcessors(std::optional<int> affinityCount, long onlineCount);

// usableProcessors for this process: its affinity from sched_getaffinity
// (sets as large as the kernel's), the online count from sysconf.
int processorsOfThisProcess();

}  // namespace sorvel::app
