// Punch-and-roll latency, measured from the output: a private PulseAudio
// daemon loops the studio's output (a null sink) back into its input (the
// sink's monitor), so the recording holds the pre-roll as it came out. The
// figure is how far the pre-roll's end lies from where the studio lets the
// new audio begin (target: within 20 ms), against the same offset without
// any latency left out (how the studio punched before, the reference), over
// several punches in one run; and the key press to the capture's first frame.
// Run: tests/support/with-desktop.sh build/<dir>/bin/punch_latency_bench [punches]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"
#include "support/pulse_daemon.hpp"

using namespace std::chrono_literals;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int punches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The engine lists no monitor as an input: a plain source remaps it.
  sorvel::test::PulseDaemon pulse(
      {"module-null-sink sink_name=sorvel_loop rate=48000",
       "module-remap-source source_name=sorvel_mic master=sorvel_loop.monitor "
       "source_properties=device.description=Schleife"});
  if (!pulse.ready("sorvel_mic", "sorvel_loop")) {
    std::fprintf(stderr, "pulseaudio did not come up\n");
    return 1;
  }
  sorvel::test::setMockCaptureDevicesForRun(false);
  sorvel::test::setMicrophoneAnswerForRun(true);
  sorvel::test::AppHarness app(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  if (!app.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  const std::string body = sorvel::bench::studioScenario("prelude.js") + "\n" +
                           sorvel::bench::studioScenario("punch_loopback.js");
  std::vector<double> residual, reference, keyToCapture;
  constexpr double kMsPerFrame = 1000.0 / 48000;
  for (int i = 1; i <= punches; ++i) {
    app.evaluate("globalThis.sorvelLoopRun = " + std::to_string(i));
    const auto r = app.callAsync(body, 120s);
    if (!r.ok) {
      std::fprintf(stderr, "punch %d: %s\n", i, r.error.c_str());
      return 1;
    }
    const auto number = [&](const std::string& expression) {
      const auto v =
          app.evaluate("(() => { const r = " + r.json + "; return " + expression + "; })()");
      return v.ok ? std::strtod(v.json.c_str(), nullptr) : NAN;
    };
    const double end = number("r.preRollEnd"), preRoll = number("r.preRoll");
    residual.push_back((end - preRoll - number("r.latency")) * kMsPerFrame);
    reference.push_back((end - preRoll) * kMsPerFrame);
    keyToCapture.push_back(number("r.keyToCaptureMs"));
    std::printf("punch %d: %s\n", i, r.json.c_str());
  }
  const double worst = *std::max_element(residual.begin(), residual.end(), [](double a, double b) {
    return std::abs(a) < std::abs(b);
  });
  std::printf(
      "pre-roll end to the new audio's start, from the output (%d punches):\n"
      "  studio, latency left out:  median %+.1f ms, worst %+.1f ms (target within 20 ms)\n"
      "  nothing left out (ref.):   median %+.1f ms\n"
      "  ratio studio / reference:  %.2f\n"
      "key press to the capture's first frame (context clock): median %.1f ms\n",
      punches, median(residual), worst, median(reference),
      std::abs(median(residual)) / std::max(1e-9, std::abs(median(reference))),
      median(keyToCapture));
  return 0;
}
