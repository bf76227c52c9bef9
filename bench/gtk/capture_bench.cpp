// A 60-second capture of a steady 441 Hz tone while the page's main thread is
// kept busy (300 ms of busy loop every second): sample discontinuities in the
// studio's take (audio worklet → worker), against a script processor on the
// main thread recording the same tone in the same run (how the studio used to
// capture). The tone comes from the page's own audio graph in place of the
// microphone; breaks are found against the ideal tone's recurrence.
// Run: tests/support/with-desktop.sh build/<dir>/bin/capture_bench [seconds]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  sorvel::test::setMockCaptureDevicesForRun(true);
  sorvel::test::setMicrophoneAnswerForRun(true);
  sorvel::test::AppHarness app(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  if (!app.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  // A loaded machine may take a while to bring the studio up.
  if (!app.callAsync("for (let i = 0; i < 1200 && document.body.dataset.ready !== "
                     "'true'; i++) await new Promise((r) => setTimeout(r, 100));"
                     "return document.body.dataset.ready;",
                     150s)
           .ok) {
    return 1;
  }
  const std::string body = "globalThis.sorvelCaptureSeconds = " + std::to_string(seconds) + ";\n" +
                           sorvel::bench::studioScenario("prelude.js") + "\n" +
                           sorvel::bench::studioScenario("capture_busy.js");
  const auto json = app.callAsync(body, std::chrono::seconds(seconds * 3 + 120));
  if (!json.ok) {
    std::fprintf(stderr, "page: %s\n", json.error.c_str());
    return 1;
  }
  const auto table = app.callAsync("const r = " + json.json + R"JS(;
    return [
      `capture of ${r.seconds.toFixed(1)} s of a 441 Hz tone, main thread busy ${(r.busyMs / 1000).toFixed(1)} s of it`,
      `studio take (worklet -> worker):         ${r.breakCount} discontinuities (largest residual ${r.worst.toExponential(1)})`,
      `script processor on the main thread:      ${r.referenceBreaks} discontinuities (same tone, same run)`,
    ].join("\n");)JS",
                                   5s);
  if (!table.ok) return 1;
  std::printf("%s\n", table.text.c_str());
  return 0;
}
