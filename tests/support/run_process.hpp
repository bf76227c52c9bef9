#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/gobject_ptr.hpp"
#include "support/main_loop_wait.hpp"

namespace sorvel::test {

struct ProcessResult {
  bool started = false;
  bool exited = false;  // ended by itself, not by a signal or the timeout
  int exitStatus = -1;  // the exit code once exited, else -1
  std::string standardOutput;
  std::string standardError;
};

// Runs argv (no shell; the program is looked up in PATH) while the main
// context keeps turning, so services this test process offers on the bus can
// answer the child. A child still running after `timeout` is killed.
inline ProcessResult runProcess(const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout = 20s) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ProcessResult result;
  const auto process = GObjectPtr<GSubprocess>::adopt(
      g_subprocess_newv(argv.data(),
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                      G_SUBPROCESS_FLAGS_STDERR_PIPE),
                        nullptr));
  if (!process) return result;
  result.started = true;
  struct State {
    bool done = false;
    GBytesPtr out;
    GBytesPtr err;
  } state;
  g_subprocess_communicate_async(
      process.get(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        GBytes* out = nullptr;
        GBytes* err = nullptr;
        g_subprocess_communicate_finish(G_SUBPROCESS(source), res, &out, &err, nullptr);
        s->out.reset(out);
        s->err.reset(err);
        s->done = true;
      },
      &state);
  const auto text = [](const GBytesPtr& bytes) {
    gsize size = 0;
    const auto* data =
        bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    return std::string(data ? data : "", size);
  };
  runUntil([&] { return state.done; }, timeout);
  if (state.done) {
    g_subprocess_wait(process.get(), nullptr, nullptr);
    result.exited = g_subprocess_get_if_exited(process.get());
    if (result.exited) result.exitStatus = g_subprocess_get_exit_status(process.get());
    result.standardOutput = text(state.out);
    result.standardError = text(state.err);
  } else {
    g_subprocess_force_exit(process.get());
    runUntil([&] { return state.done; }, 10s);  // the callback still points at state
  }
  return result;
}

}  // namespace sorvel::test
