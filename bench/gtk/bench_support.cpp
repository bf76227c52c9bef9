#include "gtk/bench_support.hpp"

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

#include "support/app_harness.hpp"

namespace sorvel::bench {

std::optional<double> callNumber(test::AppHarness& app, const std::string& body,
                                 std::chrono::milliseconds timeout) {
  const auto result = app.callAsync(body, timeout);
  if (!result.ok) {
    std::fprintf(stderr, "page: %s\n", result.error.c_str());
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(result.json.c_str(), &end);
  if (end == result.json.c_str()) return std::nullopt;
  return value;
}

std::map<std::string, long> treePssKbByProgram(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid -> parent, name
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    processes[std::stoi(name)] = {parent, line.substr(open + 1, close - open - 1)};
  }
  std::map<std::string, long> byProgram;
  for (const auto& [pid, process] : processes) {
    pid_t p = pid;
    while (p > 1 && p != root) p = processes.count(p) ? processes[p].first : 0;
    if (p != root) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string l; std::getline(rollup, l);) {
      if (l.rfind("Pss:", 0) == 0) byProgram[process.second] += std::stol(l.substr(4));
    }
  }
  return byProgram;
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
          auto now = treePssKbByProgram(getpid());
          const long total = totalKb(now);
          if (total > peak_) {
            peak_ = total;
            peakByProgram_ = std::move(now);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }) {}

PeakPss::~PeakPss() {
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
  return ran && status == 0 ? s : -1;
}

bool makeTone(const std::string& path, int minutes, const std::vector<std::string>& codec) {
  const std::string source =
      "aevalsrc=0.3*sin(2*PI*220*t)*sin(2*PI*0.7*t)|0.2*sin(2*PI*330*t):s=48000:d=" +
      std::to_string(minutes * 60);
  std::vector<const char*> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source.c_str()};
  for (const auto& option : codec) argv.push_back(option.c_str());
  for (const char* tail : {"-y", path.c_str()}) argv.push_back(tail);
  argv.push_back(nullptr);
  return timedRun(argv.data()) >= 0;
}

double ffmpegDecodeSeconds(const std::string& path) {
  const char* decode[] = {"ffmpeg",     "-v", "error", "-threads", "1",         "-i",
                          path.c_str(), "-f", "f32le", "-y",       "/dev/null", nullptr};
  return timedRun(decode);
}

}  // namespace sorvel::bench
