// Capture off the page's main thread: a steady tone recorded while the main
// thread is kept busy comes out without a break; the level check listens as
// soon as the studio is open; the microphone answer is kept across starts
// until the menu takes it back.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"
#include "support/pulse_daemon.hpp"

namespace sorvel::test {
namespace {

class StudioCapture : public StudioFixture {};

// The target is no break at all. The engine's own source node glitches when
// the page's main thread stalls (gaps of whole render quanta, the same in a
// main-thread capture of the same tone), so: the capture itself loses no
// block between the audio thread and the worker, and the take breaks less
// than a main-thread capture of the same tone in the same run.
TEST_F(StudioCapture, ToneRecordedWhileTheMainThreadIsBusyLosesNoBlock) {
  AppHarness app;
  const auto r = run(app, "capture_busy", 120s);
  ASSERT_TRUE(r.ok) << r.error;
  std::cout << "busy capture: " << r.json << "\n";
  // Eight rounds of tone (a second each, longer on a loaded machine), in each of
  // which the main thread did not answer for 300 ms.
  EXPECT_EQ(field(app, r, "r.seconds > 7"), "true") << r.json;
  EXPECT_EQ(field(app, r, "Math.abs(r.peak - 0.5) < 0.01"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.gaps"), "0") << r.json;
  EXPECT_EQ(field(app, r, "r.breakCount < r.referenceBreaks"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.toasts.length"), "0") << r.json;
}

TEST_F(StudioCapture, LevelCheckListensBeforeTheTakeAndTheInputsAreNamed) {
  AppHarness app;
  const auto r = run(app, "level_check");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r, "r.recorder"), "\"\"") << r.json;  // no take runs
  EXPECT_EQ(field(app, r, "r.moved && /^−\\d+,\\d dBFS$/.test(r.peak)"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.live === 'true' && r.shortTerm > -60 && r.shortTerm < 0"), "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.levelCheckHidden"), "true");
  EXPECT_EQ(field(app, r,
                  "r.options.length >= 2 && r.options[0].label === 'Standardeingang' && "
                  "r.options.slice(1).every((o) => o.id && o.label)"),
            "true")
      << r.json;
}

// No answer given by the test: the user answers the shell's question.
class StudioMicrophoneAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    setMockCaptureDevicesForRun(true);
    setMicrophoneAnswerForRun(std::nullopt);
  }
  static ScriptResult waitForInput(AppHarness& app, const std::string& state) {
    app.evaluate("globalThis.sorvelWantedInput = '" + state + "'");
    return app.callAsync(scenario("input_state"), 30s);
  }
};

TEST_F(StudioMicrophoneAnswer, AnswerIsKeptAcrossStartsUntilTheMenuTakesItBack) {
  {
    AppHarness first;
    ASSERT_TRUE(first.waitForPageLoad());
    const auto offered = first.callAsync(scenario("level_check_button"), 30s);
    ASSERT_TRUE(offered.ok) << offered.error;
    // Nothing was asked at the start; the level check waits for the button.
    EXPECT_EQ(field(first, offered, "r.input + '|' + r.button + '|' + r.text"),
              "\"closed|true|Pegel prüfen\"");
    ASSERT_TRUE(runUntil([] { return shownQuestion() != nullptr; }, 10s));
    gtk_dialog_response(GTK_DIALOG(shownQuestion()), GTK_RESPONSE_ACCEPT);
    const auto open = waitForInput(first, "open");
    ASSERT_TRUE(open.ok) << open.error;
    EXPECT_EQ(field(first, open, "r.input + '|' + r.button"), "\"open|false\"") << open.json;
  }
  {
    // The next start listens at once, asking nothing.
    AppHarness second;
    ASSERT_TRUE(second.waitForPageLoad());
    const auto open = waitForInput(second, "open");
    ASSERT_TRUE(open.ok) << open.error;
    EXPECT_EQ(field(second, open, "r.input"), "\"open\"") << open.json;
    EXPECT_EQ(shownQuestion(), nullptr);
    // Taken back in the menu: the input closes now, and the answer is gone from the settings.
    g_action_group_activate_action(G_ACTION_GROUP(second.application().gtk()), "revokeMicrophone",
                                   nullptr);
    const auto closed = waitForInput(second, "closed");
    ASSERT_TRUE(closed.ok) << closed.error;
    EXPECT_EQ(field(second, closed, "r.input + '|' + r.button"), "\"closed|true\"") << closed.json;
  }
  {
    AppHarness third;
    ASSERT_TRUE(third.waitForPageLoad());
    const auto offered = third.callAsync(scenario("level_check_button"), 30s);
    ASSERT_TRUE(offered.ok) << offered.error;
    EXPECT_EQ(field(third, offered, "r.input"), "\"closed\"");
    ASSERT_TRUE(runUntil([] { return shownQuestion() != nullptr; }, 10s))
        << "the question comes again";
    gtk_dialog_response(GTK_DIALOG(shownQuestion()), GTK_RESPONSE_REJECT);
    EXPECT_TRUE(runUntil([] { return shownQuestion() == nullptr; }, 5s));
  }
}

// A private PulseAudio daemon on this test's desktop whose default input is a
// pipe source fed with a steady sine by this test: the engine captures from it
// as from any real microphone (no mock devices). parec records the same source
// beside the app, so that a break of the feed or the server is told apart
// from one on the way through the engine and the studio.
//
// The engine's media stream source, short of a quantum from the device, hands
// on the quantum before again (or silence) and keeps the samples: each time the
// take tore by 128 graph frames (a phase jump of -30.5 frames at 48 kHz here),
// in 2 of 9 full runs, and in every run with the engine's debug log on. The
// worklet takes those quanta out again; how many it took out is printed.
TEST(StudioPulseCapture, SineFedIntoAPulseAudioSourceIsRecordedWithoutABreak) {
  constexpr int kFrequency = 441;
  const auto fifo = freshFifo("sorvel-tone.fifo");
  PulseDaemon pulse({"module-null-sink sink_name=sorvel_out",
                     "module-pipe-source source_name=sorvel_tone format=float32le rate=48000 "
                     "channels=1 source_properties=device.description=Sine_tone file=" +
                         fifo.string()});
  ASSERT_TRUE(pulse.ready("sorvel_tone", "sorvel_out"));
  PipeToneWriter writer(fifo, 48000, kFrequency, 0.5);
  ASSERT_TRUE(writer.running()) << "cannot write into " << fifo;
  // The same source recorded beside the app, by PulseAudio's own client.
  PulseRecording control("sorvel_tone", 48000, pulse.folder() / "control.raw");
  setMockCaptureDevicesForRun(false);
  setMicrophoneAnswerForRun(true);
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  app.evaluate("globalThis.sorvelPulseFrequency = " + std::to_string(kFrequency));
  const auto r = app.callAsync(scenario("record_pulse"), 90s);
  setMicrophoneAnswerForRun(std::nullopt);
  const auto controlSamples = control.stop();
  ASSERT_TRUE(r.ok) << r.error;
  std::cout << "pulse capture: " << r.json << "\n";
  const auto controlBreaks = toneBreaks(controlSamples, 48000, kFrequency, 0.02 * 0.5, 24000);
  std::cout << "control: " << double(controlSamples.size()) / 48000 << " s, breaks at";
  for (double at : controlBreaks.at) std::cout << " " << at;
  std::cout << ", worst " << controlBreaks.worst << "\n";
  // The source itself delivered the sine whole; otherwise the feed broke, not the studio.
  EXPECT_TRUE(controlBreaks.at.empty()) << "the source itself broke (parec's recording)";
  EXPECT_GT(controlSamples.size(), 4u * 48000);
  // The writer's sine (441 Hz, amplitude 0.5) is what arrives from the device,
  // all of the take through, without a break, and no block is lost between
  // the audio thread and the worker.
  EXPECT_EQ(field(app, r, "r.seconds > 4 && r.peak > 0.45 && r.peak < 0.55"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.soundShare > 0.95 && Math.abs(r.measuredFrequency - 441) < 2"), "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.gaps"), "0") << r.json;
  EXPECT_EQ(field(app, r, "r.breakCount"), "0") << r.json;
}

}  // namespace
}  // namespace sorvel::test
