#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "support/main_loop_wait.hpp"

namespace sorvel::test_support {

struct ProcessResult {
  bool started = false;
  bool exited = false;
  int exitStatus = -1;
  std::string standardError;
};

// Runs argv (no shell) while the main context keeps turning, so services this
// test process offers on the bus can answer the child.
inline ProcessResult runProcess(const std::vector<std::string>& args, int timeoutMs = 20000) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ProcessResult result;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDERR_PIPE, nullptr);
  if (!process) return result;
  result.started = true;
  struct State {
    bool done = false;
    GBytes* err = nullptr;
  } state;
  g_subprocess_communicate_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(source), res, nullptr, &s->err, nullptr);
        s->done = true;
      },
      &state);
  runUntil([&] { return state.done; }, timeoutMs);
  if (state.done) {
    g_subprocess_wait(process, nullptr, nullptr);
    result.exited = g_subprocess_get_if_exited(process);
    if (result.exited) result.exitStatus = g_subprocess_get_exit_status(process);
    if (state.err) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(state.err, &size));
      result.standardError.assign(data, size);
      g_bytes_unref(state.err);
    }
  } else {
    g_subprocess_force_exit(process);
    runUntil([&] { return state.done; });  // the callback still points at state
    if (state.err) g_bytes_unref(state.err);
  }
  g_object_unref(process);
  return result;
}

}  // namespace sorvel::test_support
