#pragma once

#include <glib.h>
#include <sys/types.h>
#include <webkit/webkit.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk/app/application.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::bench {

// Spins the main loop until condition() holds; false on timeout.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The application with the product's configuration under a bench id of its
// own (beside any running instance), registered and activated: its window
// starts loading the studio page.
std::unique_ptr<gtk::Application> startApp();

// Waits until the view has loaded its page; false on timeout.
bool waitForLoad(WebKitWebView* view, std::chrono::milliseconds timeout);

// Runs `body` as an async function in the page: its result as text (a string
// as it is, anything else as JSON), or nothing when it throws (its message
// goes to stderr) or times out.
std::optional<std::string> callPage(WebKitWebView* view, const std::string& body,
                                    std::chrono::milliseconds timeout);

// Proportional set size in kB of a process and all its descendants.
long treePssKb(pid_t root);
// The same, per program name (as the kernel knows it, at most 15 characters).
std::map<std::string, long> treePssKbByProgram(pid_t root);
// The sum over all programs of such a split.
long totalKb(const std::map<std::string, long>& byProgram);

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

// Median and 99th percentile of samples (sorted in place).
struct Spread {
  double median = 0;
  double p99 = 0;
};
Spread spread(std::vector<double>& samples);

}  // namespace sorvel::bench
