#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sorvel::bench {

// Spins the main loop until condition() holds; false on timeout.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Proportional set size in kB of a process and all its descendants.
long treePssKb(pid_t root);

// Median and 99th percentile of samples (sorted in place).
struct Spread {
  double median = 0;
  double p99 = 0;
};
Spread spread(std::vector<double>& samples);

}  // namespace sorvel::bench
