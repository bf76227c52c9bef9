#pragma once

// What the window benchmarks measure beyond the window tests' harness
// (support/app_harness.hpp): memory of process trees and spreads of samples.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvel::test {
class AppHarness;
}

namespace sorvel::bench {

// A studio scenario of tests/e2e/studio/ (file name with ".js"), as its text.
std::string studioScenario(const std::string& file);

// Runs an async function body in the page; its result as a number, or nothing
// (a failure is printed to stderr).
std::optional<double> callNumber(test::AppHarness& app, const std::string& body,
                                 std::chrono::milliseconds timeout);

// Proportional set size in kB of a process and all its descendants.
long treePssKb(pid_t root);
// The same, per program name (as the kernel knows it, at most 15 characters).
std::map<std::string, long> treePssKbByProgram(pid_t root);
// The sum over all programs of such a split.
long totalKb(const std::map<std::string, long>& byProgram);

// Bytes the process tree has caused to be written to storage so far
// (write_bytes of /proc/<pid>/io, summed; processes that ended are not counted).
long long treeWrittenBytes(pid_t root);

// Time the tree's threads ran on a CPU and waited for one (the scheduler's
// run queue), in ms so far, from /proc/<pid>/task/<tid>/schedstat: the web
// processes' main threads (where the page's scripts, style, layout and paint
// run), their other threads, the network process (the page's storage) and
// `root`'s own threads (the shell). Threads that ended are not counted.
struct ThreadTimes {
  double pageMainMs = 0, pageMainWaitMs = 0, pageOtherMs = 0, storageMs = 0, shellMs = 0;
  std::map<std::string, double> pageOtherByThread;  // by thread name
};
ThreadTimes treeThreadTimes(pid_t root);
ThreadTimes operator-(const ThreadTimes& a, const ThreadTimes& b);

// The busiest web process of the tree (the page's), or 0.
pid_t pageProcess(pid_t root);

// Notes a thread's schedstat every `period` on a thread of its own, from
// construction until stop(): ms run and ms waited for a CPU so far, at each
// moment (epoch ms). One small file read per sample.
class ThreadClock {
 public:
  struct Sample {
    double epochMs = 0, runMs = 0, waitMs = 0;
  };
  ThreadClock(pid_t pid, std::chrono::microseconds period);
  ThreadClock(const ThreadClock&) = delete;
  ThreadClock& operator=(const ThreadClock&) = delete;
  ~ThreadClock();
  // The samples; the sampling thread has ended once this returns.
  std::vector<Sample> stop();

 private:
  std::atomic<bool> stop_{false};
  std::vector<Sample> samples_;  // only the sampling thread writes it until stop()
  std::thread thread_;
};

// An async function body that builds window.benchFile: a `minutes`-long 48 kHz
// stereo 16-bit WAV File of speech-like noise (bursts with pauses, so loudness
// gating and true peak have work to do), encoded slice by slice into Blob
// parts; it returns the file's size.
std::string speechLikeWavScript(int minutes);

// Waits until the studio page has loaded and says it is ready.
bool studioReady(test::AppHarness& app);

// SORVEL_BENCH_MINUTES, at least 1; 60 when not set.
int benchMinutes();

// A long WAV for the import benchmarks: window.benchFile built in the page
// (speechLikeWavScript), with the references the import is set against: the
// engine's own read of its bytes (8 MiB slices) and ffmpeg's ebur128=peak=true
// on a copy the page saved (removed again). Nothing when it could not be built.
struct BenchWav {
  double bytes = 0;
  std::optional<double> readMs;
  std::optional<double> ebur128Seconds;
};
std::optional<BenchWav> makeBenchWav(test::AppHarness& app, int minutes);

// Seconds ffmpeg takes for ebur128=peak=true over a file (its output is not
// needed, only its time); nothing when it failed.
std::optional<double> ffmpegLoudnessSeconds(const std::filesystem::path& file);

// Seconds plain write+fsync of `bytes` into a new `file` takes, in 8 MiB
// writes from one buffer; the file is removed again. Negative on failure.
double writeFsyncSeconds(const std::filesystem::path& file, std::uint64_t bytes);

// Samples the process tree's PSS in the background; keeps the peak and how it
// split by process at that moment.
class PeakPss {
 public:
  PeakPss();
  PeakPss(const PeakPss&) = delete;
  PeakPss& operator=(const PeakPss&) = delete;
  ~PeakPss();
  // The peak; the sampling thread has ended once this returns.
  long stop();
  const std::map<std::string, long>& peakByProgram() const { return peakByProgram_; }

 private:
  std::atomic<bool> stop_{false};
  long peak_ = 0;  // only the sampling thread writes these until stop()
  std::map<std::string, long> peakByProgram_;
  std::thread thread_;
};

// Runs argv (no shell, output dropped) and returns its wall time in seconds,
// or -1 when it could not run or failed.
double timedRun(const char* const* argv);

// A long test file made by ffmpeg: two tones at 48 kHz stereo, encoded with
// `codec` (ffmpeg's options, by default MP3 at 128 kbit/s).
bool makeTone(const std::string& path, int minutes,
              const std::vector<std::string>& codec = {"-c:a", "libmp3lame", "-b:a", "128k"});

// Seconds ffmpeg takes to decode the file on one thread (to float, dropped): -1 on failure.
double ffmpegDecodeSeconds(const std::string& path);

// Median and 99th percentile of samples (sorted in place).
struct Spread {
  double median = 0;
  double p99 = 0;
};
Spread spread(std::vector<double>& samples);

}  // namespace sorvel::bench
