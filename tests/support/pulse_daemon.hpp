#pragma once

// A private PulseAudio daemon on the test's desktop, for window tests and
// benchmarks that record from a real audio server instead of the engine's
// mock devices, and a writer that feeds a steady sine into a pipe source.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/gobject_ptr.hpp"
#include "support/owned_fd.hpp"

namespace sorvel::test {

class PulseDaemon {
 public:
  // Loads `modules` (module arguments, one each) besides its socket, and
  // points this process's clients (and the app it starts) at it.
  explicit PulseDaemon(const std::vector<std::string>& modules);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Started and answering, with `source` (and `sink`, when given) as the defaults.
  ::testing::AssertionResult ready(const std::string& source, const std::string& sink = "");
  // Where pipe sources may put their FIFOs.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string socket_;
  std::string error_;
  GObjectPtr<GSubprocess> process_;
};

// Where a pipe source named `name` may put its FIFO: in the runtime folder,
// with any FIFO left there before removed (a daemon stopped by force leaves
// its FIFO, and a pipe source does not load over one).
std::filesystem::path freshFifo(const std::string& name);

// Writes a sine of `frequency` Hz, amplitude `amplitude`, as mono float32 at
// `rate` into `fifo` at real-time pace (ahead, so the reader never
// runs dry), from a thread of its own, until destroyed.
class PipeToneWriter {
 public:
  PipeToneWriter(const std::filesystem::path& fifo, int rate, double frequency, double amplitude);
  ~PipeToneWriter();
  PipeToneWriter(const PipeToneWriter&) = delete;
  PipeToneWriter& operator=(const PipeToneWriter&) = delete;

  bool running() const { return fd_.valid(); }

 private:
  OwnedFd fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Records `source` of the daemon with parec, beside whatever else records it,
// as mono float32 at `rate`, from construction until stop().
class PulseRecording {
 public:
  PulseRecording(const std::string& source, int rate, const std::filesystem::path& file);
  ~PulseRecording();
  PulseRecording(const PulseRecording&) = delete;
  PulseRecording& operator=(const PulseRecording&) = delete;

  // Ends the recording; what it holds.
  std::vector<float> stop();

 private:
  std::filesystem::path file_;
  GObjectPtr<GSubprocess> process_;
};

// Where a steady sine of `frequency` breaks in `samples` (the recurrence
// x[n] = 2cos(w)x[n-1] - x[n-2] off by more than `tolerance`), `edge` frames
// left out at either end, breaks within 10 ms of each other counted once.
struct ToneBreaks {
  std::vector<double> at;  // seconds from the start
  double worst = 0;
};
ToneBreaks toneBreaks(const std::vector<float>& samples, int rate, double frequency,
                      double tolerance, std::size_t edge);

}  // namespace sorvel::test
