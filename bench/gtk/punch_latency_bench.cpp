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
  const std::string measure = sorvel::bench::studioScenario("prelude.js") + "\n" +
                              sorvel::bench::studioScenario("round_trip_measure.js");
  struct Series {
    std::vector<double> residual, reference, keyToCapture;
  };
  constexpr double kMsPerFrame = 1000.0 / 48000;
  int run = 0;
  const auto punchSeries = [&](Series& series) {
    for (int i = 1; i <= punches; ++i) {
      app.evaluate("globalThis.sorvelLoopRun = " + std::to_string(++run));
      const auto r = app.callAsync(body, 120s);
      if (!r.ok) {
        std::fprintf(stderr, "punch %d: %s\n", run, r.error.c_str());
        return false;
      }
      const auto number = [&](const std::string& expression) {
        const auto v =
            app.evaluate("(() => { const r = " + r.json + "; return " + expression + "; })()");
        return v.ok ? std::strtod(v.json.c_str(), nullptr) : NAN;
      };
      const double end = number("r.preRollEnd"), preRoll = number("r.preRoll");
      series.residual.push_back((end - preRoll - number("r.latency")) * kMsPerFrame);
      series.reference.push_back((end - preRoll) * kMsPerFrame);
      series.keyToCapture.push_back(number("r.keyToCaptureMs"));
      std::printf("punch %d: %s\n", run, r.json.c_str());
    }
    return true;
  };
  const auto worst = [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end(),
                             [](double a, double b) { return std::abs(a) < std::abs(b); });
  };
  // First with the engine's own figures only, then after "Latenz messen"
  // through the same loop.
  Series engine, calibrated;
  const auto cleared = app.callAsync(
      sorvel::bench::studioScenario("prelude.js") +
          "\nawait waitForStudio(); setOption('round-trip', ''); return $('round-trip').value;",
      30s);
  if (!cleared.ok || !punchSeries(engine)) return 1;
  std::vector<double> measured;
  for (int i = 0; i < 3; ++i) {
    const auto m = app.callAsync(measure, 60s);
    if (!m.ok) {
      std::fprintf(stderr, "measuring: %s\n", m.error.c_str());
      return 1;
    }
    std::printf("measured: %s\n", m.json.c_str());
    const auto v = app.evaluate("(() => { const r = " + m.json + "; return Number(r.after); })()");
    measured.push_back(v.ok ? std::strtod(v.json.c_str(), nullptr) : NAN);
  }
  if (!std::isfinite(measured.back())) {
    std::fprintf(stderr, "the measurement found no round trip\n");
    return 1;
  }
  if (!punchSeries(calibrated)) return 1;
  std::printf(
      "round trip measured by \"Latenz messen\", three times: %.0f, %.0f, %.0f ms\n"
      "pre-roll end to the new audio's start, from the output (%d punches each):\n"
      "  after the measurement:     median %+.1f ms, worst %+.1f ms (target within 20 ms)\n"
      "  engine's figures only:     median %+.1f ms, worst %+.1f ms\n"
      "  nothing left out (ref.):   median %+.1f ms (same run: %+.1f ms)\n"
      "  ratio measured / reference: %.2f\n"
      "key press to the capture's first frame (context clock): median %.1f ms\n",
      measured[0], measured[1], measured[2], punches, median(calibrated.residual),
      worst(calibrated.residual), median(engine.residual), worst(engine.residual),
      median(calibrated.reference), median(engine.reference),
      std::abs(median(calibrated.residual)) /
          std::max(1e-9, std::abs(median(calibrated.reference))),
      median(calibrated.keyToCapture));
  return 0;
}
