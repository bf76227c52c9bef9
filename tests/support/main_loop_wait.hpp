#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace sorvel::test {

using namespace std::chrono_literals;

// Runs the default main context until `done` holds or `timeout` has passed;
// returns whether `done` held (wrap in ASSERT_TRUE). Each iteration sleeps
// until something is ready, so work that takes one iteration per step (such
// as the engine reading a stream 8 KiB at a time) runs at full speed.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeout.count()) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    // A short timer so a blocking iteration wakes up to check the deadline.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

// Runs the default main context for `duration`.
inline void runFor(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

}  // namespace sorvel::test
