#include "gtk/bench_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace sorvel::bench {

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const guint tick = g_timeout_add(
      2, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  g_source_remove(tick);
  return met;
}

std::unique_ptr<gtk::Application> startApp() {
  auto application = std::make_unique<gtk::Application>(
      gtk::productionConfig(), "de.sorvel.Voiceover.Bench", G_APPLICATION_NON_UNIQUE);
  g_application_register(G_APPLICATION(application->gtk()), nullptr, nullptr);
  g_application_activate(G_APPLICATION(application->gtk()));
  return application;
}

bool waitForLoad(WebKitWebView* view, std::chrono::milliseconds timeout) {
  return spinUntil(
      [&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, timeout);
}

std::optional<std::string> callPage(WebKitWebView* view, const std::string& body,
                                    std::chrono::milliseconds timeout) {
  // Shared with the callback, which may come after a timeout.
  struct Outcome {
    bool done = false;
    std::optional<std::string> json;
  };
  auto* outcome = new Outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        sorvel::gtk::GErrorPtr error;
        const auto value = sorvel::gtk::GObjectPtr<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res,
                                                                  sorvel::gtk::OutError(error)));
        if (value) {
          const sorvel::gtk::GCharPtr text(jsc_value_is_string(value.get())
                                               ? jsc_value_to_string(value.get())
                                               : jsc_value_to_json(value.get(), 0));
          out->json = text ? text.get() : "null";
        }
        if (error) std::fprintf(stderr, "page: %s\n", error->message);
        if (out->done)
          delete out;  // the caller gave up on it
        else
          out->done = true;
      },
      outcome);
  if (!spinUntil([&] { return outcome->done; }, timeout)) {
    outcome->done = true;
    return std::nullopt;
  }
  auto json = std::move(outcome->json);
  delete outcome;
  return json;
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

}  // namespace sorvel::bench
