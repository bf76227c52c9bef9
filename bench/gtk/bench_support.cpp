/*
 * Gathers measurements for benchmarks from three sources: numbers returned by scripts run in the
 * app's page, counters read from /proc, and wall times of file writes and ffmpeg runs. The tree
 * figures all start from treeProcesses, which takes a fresh list of descendants on each call, so
 * two readings may cover different processes. The scheduler times are running totals, so a stretch
 * of work is measured by subtracting an earlier reading from a later one. ThreadClock and PeakPss
 * repeat such readings on their own thread, and their results are complete once stop() has joined
 * it.
 */
#include "gtk/bench_support.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/app_harness.hpp"

namespace sorvel::bench {

// A file that cannot be opened gives an empty string, not an error.
std::string studioScenario(const std::string& file) {
  std::ifstream in(test::sourceDir() / "tests/e2e/studio" / file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<double> callNumber(test::AppHarness& app, const std::string& body,
                                 std::chrono::milliseconds timeout) {
  const auto result = app.callAsync(body, timeout);
  if (!result.ok) {
    std::fprintf(stderr, "page: %s\n", result.error.c_str());
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(result.json.c_str(), &end);
  // strtod leaves end at the start when no number leads the text, so JSON such as true, null or a
  // quoted string gives nothing instead of 0.
  if (end == result.json.c_str()) return std::nullopt;
  return value;
}

namespace {

// Processes descended from `root` (and root itself): pid -> program name.
std::map<pid_t, std::string> treeProcesses(pid_t root) {
  // Parents are collected for every readable process first, because a parent may be listed after
  // its child; the tree is only worked out afterwards.
  std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid -> parent, name
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the folder listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    // The name stands in parentheses and may itself hold spaces or parentheses, hence the first
    // '(' and the last ')'. From "42 (a (b)) S 7" come the name "a (b)", state S and parent 7.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    processes[std::stoi(name)] = {parent, line.substr(open + 1, close - open - 1)};
  }
  std::map<pid_t, std::string> tree;
  for (const auto& [pid, process] : processes) {
    // Climbs from parent to parent until it meets root, or ends at 1 or 0; a parent that was not
    // recorded counts as 0. With root 100, a chain 130, 120, 100 puts 130 in the tree, while 140
    // with parent 1 stays out. Root matches at once and so includes itself.
    pid_t p = pid;
    while (p > 1 && p != root) p = processes.count(p) ? processes[p].first : 0;
    if (p == root) tree[pid] = process.second;
  }
  return tree;
}

// The value after `key` in a /proc file of "key value" lines, summed.
long long procField(const std::string& path, const std::string& key) {
  long long sum = 0;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) {
    // The key must start the line, so "Pss:" does not pick up "SwapPss:", nor "write_bytes:" the
    // cancelled_write_bytes line. stoll skips the blanks before the number and stops at a unit
    // such as " kB". A file that cannot be read sums to 0.
    if (l.rfind(key, 0) == 0) sum += std::stoll(l.substr(key.size()));
  }
  return sum;
}

}  // namespace

std::map<std::string, long> treePssKbByProgram(pid_t root) {
  std::map<std::string, long> byProgram;
  for (const auto& [pid, program] : treeProcesses(root)) {
    // Processes with the same name add up in one entry. PSS divides shared pages among their
    // users, so the sum does not count them once per process.
    byProgram[program] +=
        static_cast<long>(procField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"));
  }
  return byProgram;
}

long long treeWrittenBytes(pid_t root) {
  long long bytes = 0;
  for (const auto& [pid, program] : treeProcesses(root)) {
    bytes += procField("/proc/" + std::to_string(pid) + "/io", "write_bytes:");
  }
  return bytes;
}

ThreadTimes treeThreadTimes(pid_t root) {
  ThreadTimes times;
  for (const auto& [pid, program] : treeProcesses(root)) {
    // The kernel cuts process names to 15 characters, so these shortened spellings are what has to
    // match.
    const bool page = program == "WebKitWebProces";
    const bool storage = program == "WebKitNetworkPr";
    if (!page && !storage && pid != root) continue;
    // With an error code, opening the task folder of a process that has just ended gives an empty
    // loop instead of an exception.
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream in(task.path() / "schedstat");
      double runNs = 0, waitNs = 0;
      // The first two fields are nanoseconds run and nanoseconds waited; dividing by 1e6 makes
      // 2,500,000 ns into 2.5 ms.
      if (!(in >> runNs >> waitNs)) continue;
      // On Linux a process's main thread has the process's own id as its thread id.
      const bool main = task.path().filename() == std::to_string(pid);
      if (page && main) {
        times.pageMainMs += runNs / 1e6;
        times.pageMainWaitMs += waitNs / 1e6;
      } else if (page) {
        times.pageOtherMs += runNs / 1e6;
        std::ifstream comm(task.path() / "comm");
        std::string thread;
        std::getline(comm, thread);
        // Threads sharing a name are added together, also across several web processes.
        times.pageOtherByThread[thread] += runNs / 1e6;
      } else if (storage) {
        times.storageMs += runNs / 1e6;
      } else {
        times.shellMs += runNs / 1e6;
      }
    }
  }
  return times;
}

ThreadTimes operator-(const ThreadTimes& a, const ThreadTimes& b) {
  return {.pageMainMs = a.pageMainMs - b.pageMainMs,
          .pageMainWaitMs = a.pageMainWaitMs - b.pageMainWaitMs,
          .pageOtherMs = a.pageOtherMs - b.pageOtherMs,
          .storageMs = a.storageMs - b.storageMs,
          .shellMs = a.shellMs - b.shellMs,
          .pageOtherByThread = [&] {
            // Starts from a's names, so a thread new since b keeps its full time, and one found
            // only in b turns negative: {x: 5} minus {x: 2, y: 1} gives {x: 3, y: -1}.
            auto byThread = a.pageOtherByThread;
            for (const auto& [thread, ms] : b.pageOtherByThread) byThread[thread] -= ms;
            return byThread;
          }()};
}

pid_t pageProcess(pid_t root) {
  pid_t best = 0;
  // Starting below zero lets a process that has not run yet still be chosen; on a tie the lower
  // pid stays.
  double most = -1;
  for (const auto& [pid, program] : treeProcesses(root)) {
    if (program != "WebKitWebProces") continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double runNs = 0;
    if (in >> runNs && runNs > most) {
      most = runNs;
      best = pid;
    }
  }
  return best;
}

ThreadClock::ThreadClock(pid_t pid, std::chrono::microseconds period) {
  // Started in the body, when the stop flag and the sample list already exist. The thread uses
  // this object's members, which is why copying is deleted and the destructor joins.
  thread_ = std::thread([this, pid, period] {
    const std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    while (!stop_) {
      std::ifstream in(path);
      double runNs = 0, waitNs = 0;
      if (in >> runNs >> waitNs) {
        samples_.push_back({.epochMs = static_cast<double>(g_get_real_time()) / 1000.0,
                            .runMs = runNs / 1e6,
                            .waitMs = waitNs / 1e6});
      }
      // The sleep comes on top of the read, so samples lie somewhat further apart than period; use
      // epochMs for their real spacing.
      std::this_thread::sleep_for(period);
    }
  });
}

ThreadClock::~ThreadClock() { stop(); }

std::vector<ThreadClock::Sample> ThreadClock::stop() {
  stop_ = true;
  // The join comes before samples_ is read, as the vector has no lock. The joinable check lets
  // stop() be called again, as the destructor does after an explicit call.
  if (thread_.joinable()) thread_.join();
  return samples_;
}

std::string speechLikeWavScript(int minutes) {
  // The generator starts from a fixed seed and its products stay below 2^53, so each run gets the
  // same noise. The header is written first and needs the full frame count. One minute is
  // 2,880,000 frames: two slices of 1,048,576 and a last one of 782,848. The filter state lp
  // carries over between slices, which avoids a jump at their borders.
  return R"JS(
    const { PCM16, WavEncoder, wavHeader } = await import("./js/audio/wav.js");
    const rate = 48000, frames = rate * 60 * )JS" +
         std::to_string(minutes) + R"JS(, slice = 1 << 20;
    const encoder = new WavEncoder(PCM16, 2);
    const left = new Float32Array(slice), right = new Float32Array(slice);
    const parts = [wavHeader(PCM16, 2, rate, frames)];
    let seed = 1, lp = 0;
    const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296);
    for (let from = 0; from < frames; from += slice) {
      const n = Math.min(slice, frames - from);
      for (let i = 0; i < n; i++) {
        const t = (from + i) / rate;
        const envelope = Math.max(0, Math.sin(t * 2.1) * Math.sin(t * 0.37));
        lp += 0.25 * (random() * 2 - 1 - lp);
        left[i] = 0.6 * envelope * lp;
        right[i] = 0.45 * envelope * lp;
      }
      parts.push(new Blob([encoder.encode([left, right], 0, n)]));
    }
    window.benchFile = new File(parts, "Lesung.wav", { type: "audio/wav" });
    return window.benchFile.size;)JS";
}

bool studioReady(test::AppHarness& app) {
  using namespace std::chrono_literals;
  return app.waitForPageLoad(60s) &&
         test::runUntil(
             [&] {
               // A failed call gives nothing, which is unequal to 1.0, so polling goes on until
               // the time limit.
               return callNumber(app, "return document.body.dataset.ready === 'true' ? 1 : 0;",
                                 5s) == 1.0;
             },
             30s);
}

int benchMinutes() {
  const char* env = std::getenv("SORVEL_BENCH_MINUTES");
  // atoi turns text without a number into 0, which is then raised to 1.
  return env ? std::max(1, std::atoi(env)) : 60;
}

std::optional<BenchWav> makeBenchWav(test::AppHarness& app, int minutes) {
  using namespace std::chrono_literals;
  // This must come first: both the save and the timed read below use the window.benchFile it
  // leaves in the page.
  const auto bytes = callNumber(app, speechLikeWavScript(minutes), 900s);
  const auto saved = app.callAsync(R"JS(
    const { saveBytes } = await import("./js/platform/bridge.js");
    return await saveBytes("bench-import.wav", window.benchFile);)JS",
                                   900s);
  if (!bytes || !saved.ok) return std::nullopt;
  BenchWav wav{.bytes = *bytes};
  wav.readMs = callNumber(app, R"JS(
    const file = window.benchFile, step = 8 * 1024 * 1024;
    const t0 = performance.now();
    for (let at = 0; at < file.size; at += step) await file.slice(at, at + step).arrayBuffer();
    return performance.now() - t0;)JS",
                          900s);
  // The save's reply text is the path of the copy, which has to exist until ffmpeg is done. A
  // missing time here or in readMs leaves only that field empty.
  wav.ebur128Seconds = ffmpegLoudnessSeconds(saved.text);
  std::filesystem::remove(saved.text);
  return wav;
}

std::optional<double> ffmpegLoudnessSeconds(const std::filesystem::path& file) {
  const char* argv[] = {"ffmpeg",          "-nostats",          "-v", "error", "-i", file.c_str(),
                        "-filter_complex", "ebur128=peak=true", "-f", "null",  "-",  nullptr};
  const double seconds = timedRun(argv);
  if (seconds < 0) return std::nullopt;
  return seconds;
}

double writeFsyncSeconds(const std::filesystem::path& file, std::uint64_t bytes) {
  // Static and filled before the clock starts, so preparing the 8 MiB is not part of the time.
  static std::vector<char> buffer(8u << 20, 'x');
  const auto t0 = std::chrono::steady_clock::now();
  // O_EXCL refuses a file that already exists, so one is neither overwritten nor removed; the
  // result is then -1.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  for (std::uint64_t left = bytes; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) break;
    left -= n;
  }
  ::fsync(fd);
  ::close(fd);
  // Read after the fsync and before the removal, so the time includes reaching storage but not the
  // deletion.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::filesystem::remove(file);
  return s;
}

long totalKb(const std::map<std::string, long>& byProgram) {
  long total = 0;
  for (const auto& [program, kb] : byProgram) total += kb;
  return total;
}

long treePssKb(pid_t root) { return totalKb(treePssKbByProgram(root)); }

PeakPss::PeakPss()
    : thread_([this] {
        while (!stop_) {
          // Each round walks the whole process tree again, so processes started meanwhile are
          // included. Peaks that fall between two rounds are not seen.
          auto now = treePssKbByProgram(getpid());
          const long total = totalKb(now);
          if (total > peak_) {
            peak_ = total;
            // The total was taken beforehand, since the move empties now.
            peakByProgram_ = std::move(now);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }) {}

PeakPss::~PeakPss() {
  // stop() joins without checking, and joining twice throws, so it is only called here if nobody
  // has done so.
  if (thread_.joinable()) stop();
}

long PeakPss::stop() {
  stop_ = true;
  thread_.join();
  return peak_;
}

Spread spread(std::vector<double>& samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    // Picks an existing sample without interpolating: 1000 samples give indexes 500 and 990, three
    // samples give 1 and 2.
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
  };
  return {at(0.5), at(0.99)};
}

double timedRun(const char* const* argv) {
  const auto t0 = std::chrono::steady_clock::now();
  gint status = -1;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                            G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // A status of 0 means a normal exit with code 0. The time covers starting the program as well as
  // its work.
  return ran && status == 0 ? s : -1;
}

bool makeTone(const std::string& path, int minutes, const std::vector<std::string>& codec) {
  const std::string source =
      "aevalsrc=0.3*sin(2*PI*220*t)*sin(2*PI*0.7*t)|0.2*sin(2*PI*330*t):s=48000:d=" +
      std::to_string(minutes * 60);
  // The array only borrows its strings, so source, codec and path must outlive the run. ffmpeg
  // reads options by position: input first, then the codec options, the output path last.
  std::vector<const char*> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source.c_str()};
  for (const auto& option : codec) argv.push_back(option.c_str());
  for (const char* tail : {"-y", path.c_str()}) argv.push_back(tail);
  argv.push_back(nullptr);
  return timedRun(argv.data()) >= 0;
}

double ffmpegDecodeSeconds(const std::string& path) {
  // Options ahead of -i apply to the input, so the limit of one thread concerns the decoder.
  const char* decode[] = {"ffmpeg",     "-v", "error", "-threads", "1",         "-i",
                          path.c_str(), "-f", "f32le", "-y",       "/dev/null", nullptr};
  return timedRun(decode);
}

}  // namespace sorvel::bench
