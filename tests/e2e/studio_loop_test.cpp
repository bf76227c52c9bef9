// The studio against a private PulseAudio daemon instead of the engine's
// mock devices: "Latenz messen" through a loop from the output back to the
// input, and "Mithören" checked by ear, on the output's monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"
#include "support/pulse_daemon.hpp"
#include "support/run_process.hpp"

namespace sorvel::test {
namespace {

constexpr int kRate = 48000;

// The page answers the microphone question with "Erlauben" and records from
// the daemon, as from any real device.
class StudioCaptureLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    setMockCaptureDevicesForRun(false);
    setMicrophoneAnswerForRun(true);
  }
  void TearDown() override { setMicrophoneAnswerForRun(std::nullopt); }
};

// The output's loop back into the input: a null sink and a plain source
// remapping its monitor (the engine lists no monitor as an input).
std::vector<std::string> loopModules() {
  return {"module-null-sink sink_name=sorvel_loop rate=48000",
          "module-remap-source source_name=sorvel_mic master=sorvel_loop.monitor "
          "source_properties=device.description=Schleife"};
}

// Once in about eight full runs this found no clear signal in three tries
// while the worklet kept the engine's stand-in quanta (see
// StudioPulseCapture): one inside the test signal moves the sweeps after it
// by 128 frames, more than the 2 ms they must agree within.
TEST_F(StudioCaptureLoop, RoundTripIsMeasuredThroughALoopAgreesWithItselfAndIsKeptAcrossStarts) {
  PulseDaemon pulse(loopModules());
  ASSERT_TRUE(pulse.ready("sorvel_mic", "sorvel_loop"));
  std::vector<double> measured;
  {
    AppHarness app;
    for (int i = 0; i < 2; ++i) {
      const auto r = run(app, "round_trip_measure", 60s);
      ASSERT_TRUE(r.ok) << r.error;
      std::cout << "measured: " << r.json << "\n";
      EXPECT_EQ(field(app, r, "r.started && r.done && r.error === '' && r.note === 'gemessen'"),
                "true")
          << r.json;
      // The microphone was not routed to the output while the signal played,
      // and Mithören stays as it was (off).
      EXPECT_EQ(field(app, r, "r.monitored || r.monitor"), "false") << r.json;
      EXPECT_EQ(field(app, r, "r.toasts.some((t) => /^Latenz gemessen: \\d+ ms\\.$/.test(t))"),
                "true")
          << r.json;
      measured.push_back(std::stod(field(app, r, "Number(r.after)")));
    }
    // Local storage reaches disk (under load the next start once found no figure).
    runFor(1s);
  }
  // The engine buffers both ways: more than nothing, far less than a second.
  // Two measurements of one loop agree; under load the sound server grows
  // its buffers in between (seen: 23 ms from one measurement to the next).
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_GT(measured[0], 10);
  EXPECT_LT(measured[0], 600);
  EXPECT_NEAR(measured[0], measured[1], 40);
  // A new start shows the figure for the same input and output.
  AppHarness again;
  const auto shown = run(again, "round_trip_shown", 40s);
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(field(again, shown, "Number(r.field)"), std::to_string(int(measured[1]))) << shown.json;
  EXPECT_EQ(field(again, shown, "r.note"), "\"gemessen\"") << shown.json;
}

// How loud `frequency` is in mono float samples (the amplitude of its sine,
// the median over 100 ms windows, so that one slip of the engine's capture
// does not count), and the level of everything.
struct Heard {
  double tone = 0;
  double rms = 0;
};

Heard listen(const std::string& raw, double frequency) {
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  // The first half second may be the stream settling.
  const size_t from = std::min(samples.size(), size_t(kRate / 2));
  constexpr size_t kWindow = kRate / 10;
  std::vector<double> tones;
  double energy = 0;
  for (size_t start = from; start + kWindow <= samples.size(); start += kWindow) {
    double re = 0, im = 0;
    for (size_t i = 0; i < kWindow; ++i) {
      const double v = samples[start + i];
      const double phase = 2 * std::numbers::pi * frequency * double(i) / kRate;
      re += v * std::cos(phase);
      im += v * std::sin(phase);
      energy += v * v;
    }
    tones.push_back(2 * std::hypot(re, im) / kWindow);
  }
  if (tones.empty()) return {};
  std::sort(tones.begin(), tones.end());
  return {tones[tones.size() / 2], std::sqrt(energy / double(tones.size() * kWindow))};
}

// Two seconds of what the output sends, read from its monitor.
std::string recordOutput() {
  const auto r = runProcess({"timeout", "2.5", "parec", "--device=sorvel_out.monitor", "--raw",
                             "--format=float32le", "--channels=1", "--rate=48000"},
                            10s);
  return r.standardOutput;
}

TEST_F(StudioCaptureLoop, MithoerenPutsTheInputsToneOnTheOutputAndOffTakesItAway) {
  constexpr double kFrequency = 441;
  const auto fifo = freshFifo("sorvel-tone.fifo");
  PulseDaemon pulse({"module-null-sink sink_name=sorvel_out rate=48000",
                     "module-pipe-source source_name=sorvel_tone format=float32le rate=48000 "
                     "channels=1 source_properties=device.description=Sine_tone file=" +
                         fifo.string()});
  ASSERT_TRUE(pulse.ready("sorvel_tone", "sorvel_out"));
  PipeToneWriter writer(fifo, kRate, kFrequency, 0.5);
  ASSERT_TRUE(writer.running()) << "cannot write into " << fifo;
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto monitoring = [&](bool on) {
    app.evaluate(std::string("globalThis.sorvelMonitor = ") + (on ? "true" : "false"));
    const auto r = run(app, "monitor_set", 60s);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? field(app, r, "r.monitored") : std::string("error");
  };
  ASSERT_EQ(monitoring(true), "true");
  const Heard on = listen(recordOutput(), kFrequency);
  ASSERT_EQ(monitoring(false), "false");
  const Heard off = listen(recordOutput(), kFrequency);
  std::cout << "Mithören on: tone " << on.tone << ", rms " << on.rms << "; off: tone " << off.tone
            << ", rms " << off.rms << "\n";
  // The writer's sine (amplitude 0.5) comes out whole, and nothing else;
  // off, the output is silent.
  EXPECT_NEAR(on.tone, 0.5, 0.05);
  EXPECT_NEAR(on.rms, 0.5 / std::sqrt(2.0), 0.05);
  EXPECT_LT(off.rms, 0.001);
}

}  // namespace
}  // namespace sorvel::test
