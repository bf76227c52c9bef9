#include "app/processor_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace sorvel::app {
namespace {

// The affinity's processor count, or none when the kernel does not tell.
std::optional<int> affinityCount() {
  // A fixed cpu_set_t holds 1024 processors; a larger machine's set is
  // refused with EINVAL, so the set grows until it fits.
  for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (!set) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set);
    const int result = sched_getaffinity(0, size, set);
    const int error = errno;
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (result == 0) return count;
    if (error != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int usableProcessors(std::optional<int> affinity, long online) {
  if (affinity && *affinity > 0) return *affinity;
  if (online > 0) return online > INT_MAX ? INT_MAX : static_cast<int>(online);
  return 1;
}

int processorsOfThisProcess() {
  return usableProcessors(affinityCount(), sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace sorvel::app
