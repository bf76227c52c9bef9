#pragma once

#include <glib.h>

#include <functional>

namespace sorvel::test_support {

// Runs the default main context until `done` holds or `timeoutMs` has passed;
// returns whether `done` held.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const gint64 end = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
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

// Runs the default main context for `ms` milliseconds.
inline void runFor(int ms) {
  runUntil([] { return false; }, ms);
}

}  // namespace sorvel::test_support
