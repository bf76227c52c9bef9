// Recording in the real window with the engine's fake microphone: a take
// rescued after the process was killed mid-take, the chosen input kept
// across runs, and the input meter with its clip light.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// The child run of the kill test writes how far it got here.
constexpr const char* kStatusVariable = "SORVEL_TEST_RECORDING_STATUS";

// A new start of the page in the same window.
bool reload(AppHarness& app) {
  const int before = app.finishedLoads();
  webkit_web_view_reload(app.webView());
  // Leaving a recording asks first; the user leaves, as the rescue expects.
  return runUntil(
      [&] {
        if (GtkWindow* question = shownQuestion())
          gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        return app.finishedLoads() > before;
      },
      30s);
}

class StudioRecording : public StudioFixture {
 protected:
  // The child half of a kill test: runs `name` (a scenario that leaves a
  // recording running), writes its result where the parent looks, and waits
  // to be killed.
  static void recordUntilKilled(const std::string& name) {
    const char* status = std::getenv(kStatusVariable);
    ASSERT_NE(status, nullptr);
    AppHarness app(HarnessOptions{.applicationId = "de.sorvel.Voiceover.Tests.Killed"});
    const auto result = run(app, name);
    ASSERT_TRUE(result.ok) << result.error;
    writeFile(std::string(status) + ".part", result.json);
    fs::rename(std::string(status) + ".part", status);
    runFor(120s);
  }
  // Starts the disabled test `child` in a child process, kills it (kill -9)
  // once it reports, and returns its report ("" when it never did).
  static std::string killMidRecording(const std::string& child) {
    const fs::path status = homeDir() / "recording-status.json";
    g_setenv(kStatusVariable, status.c_str(), TRUE);
    std::optional<std::string> text;
    {
      ChildApp app({"--gtest_filter=StudioRecording." + child, "--gtest_also_run_disabled_tests"},
                   fs::read_symlink("/proc/self/exe"));
      EXPECT_TRUE(runUntil([&] { return fs::exists(status) || !app.running(); }, 120s));
      app.kill();
      EXPECT_TRUE(app.waitForExit(10s).has_value());
      text = readFile(status);
    }
    runFor(1s);  // the killed run's helper processes notice and go
    return text.value_or("");
  }
  // Keeps the rescue offered (what rescue_offered.js saw, asked as
  // `question`, a regular expression) and checks the kept take: the names in
  // the list then, a drawn waveform, as long as the question said and at most
  // the last record (and rounding) short of `seconds`. Returns what
  // rescue_keep.js saw.
  static ScriptResult keepRescue(AppHarness& app, const ScriptResult& offered,
                                 const std::string& question, const std::string& names,
                                 double seconds) {
    EXPECT_EQ(field(app, offered.json, question + ".test(r.question)"), "true") << offered.json;
    const auto kept = app.callAsync(scenario("rescue_keep"), 30s);
    EXPECT_TRUE(kept.ok) << kept.error;
    if (!kept.ok) return kept;
    EXPECT_EQ(field(app, kept.json, "r.names.join('|')"), "\"" + names + "\"") << kept.json;
    EXPECT_EQ(field(app, kept.json, "r.waveSpan > 0.1 && r.toasts.length === 0"), "true")
        << kept.json;
    EXPECT_EQ(field(app, offered.json, "r.question.match(/(\\d\\d:\\d\\d\\.\\d) davon/)[1]"),
              field(app, kept.json, "r.meta.split(' · ')[0]"))
        << offered.json << " " << kept.json;
    EXPECT_GE(std::stod(field(app, kept.json, kShownSeconds)), seconds - 1.3) << kept.json;
    return kept;
  }
};

// Run only as the children of the kill tests (started with the disabled
// tests allowed): each records and keeps recording until it is killed.
TEST_F(StudioRecording, DISABLED_RecordsUntilKilled) { recordUntilKilled("record_until_killed"); }
TEST_F(StudioRecording, DISABLED_PunchesUntilKilled) { recordUntilKilled("punch_until_killed"); }

TEST_F(StudioRecording, TakeKilledMidRecordingIsOfferedAtTheNextStartAndKept) {
  const std::string killedAt = killMidRecording("DISABLED_RecordsUntilKilled");
  ASSERT_FALSE(killedAt.empty()) << "the child did not get to record";

  AppHarness app;
  const auto offered = run(app, "rescue_offered");
  ASSERT_TRUE(offered.ok) << offered.error;
  EXPECT_TRUE(app.screenshot("rescue").has_value());
  EXPECT_EQ(field(app, offered.json, "r.buttons.join('|')"), "\"Verwerfen|Als Take behalten\"");
  // The take is as long as the question said could be rescued, and at most the
  // last second of what the killed run had shown as recorded is lost. (It went
  // on recording until the kill, so how much longer it is depends on the machine.)
  const auto kept = keepRescue(
      app, offered,
      "/^Eine Aufnahme vom \\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d Uhr wurde nicht beendet\\. "
      "\\d\\d:\\d\\d\\.\\d davon ließen sich retten\\. Als Take behalten oder verwerfen\\?$/",
      "Gerettete Aufnahme 1", std::stod(field(app, killedAt, "r.recorded")));
  ASSERT_TRUE(kept.ok) << kept.error;
  // The rescued take keeps the rate it was recorded at.
  const auto rate = field(app, killedAt, "r.rate");
  EXPECT_EQ(field(app, kept.json, "r.meta.split(' · ')[1]"),
            field(app, "null", "(" + rate + " / 1000).toLocaleString('de-DE') + ' kHz'"));

  // The journal is gone: a new page start asks nothing and keeps the take.
  ASSERT_TRUE(reload(app));
  const auto after = run(app, "after_rescue");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(field(app, after.json, "r.recovery + '|' + r.names.join('|')"),
            "\"done|Gerettete Aufnahme 1\"");
}

// Killed mid punch-and-roll: the new sound, journalled at the punched take's
// rate (the microphone runs at another), is offered at the next start and
// kept as a take of its own; the punched take is as it was.
TEST_F(StudioRecording, PunchKilledMidwayKeepsTheNewSoundAsATakeOfItsOwn) {
  const std::string killedAt = killMidRecording("DISABLED_PunchesUntilKilled");
  ASSERT_FALSE(killedAt.empty()) << "the child did not get to record";

  AppHarness app;
  const auto offered = run(app, "rescue_offered");
  ASSERT_TRUE(offered.ok) << offered.error;
  // All that was recorded after the 1 s pre-roll; at the punched take's rate,
  // not the microphone's.
  const auto kept = keepRescue(
      app, offered,
      "/^Ein Neu-Einsprechen in „Vorlauf“ vom \\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d Uhr "
      "wurde nicht beendet\\. \\d\\d:\\d\\d\\.\\d davon ließen sich retten\\. Als eigenen "
      "Take behalten oder verwerfen\\?$/",
      "Vorlauf|Gerettete Aufnahme 1", std::stod(field(app, killedAt, "r.recorded")) - 1);
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(field(app, killedAt, "r.captureRate !== r.takeRate && r.takeRate === 44100"), "true")
      << killedAt;
  EXPECT_EQ(field(app, kept.json, "r.meta.split(' · ')[1]"), "\"44,1 kHz\"") << kept.json;
  const auto punched = app.callAsync(scenario("punched_take_unchanged"), 30s);
  ASSERT_TRUE(punched.ok) << punched.error;
  EXPECT_EQ(field(app, punched.json, "r.length === 6 * 44100 && r.worst < 1e-4"), "true")
      << punched.json;
}

// A reload mid-take leaves the journal too; "Verwerfen" drops it for good.
TEST_F(StudioRecording, TakeLeftByAReloadMidRecordingCanBeDiscarded) {
  AppHarness app;
  const auto recorded = run(app, "record_until_killed");
  ASSERT_TRUE(recorded.ok) << recorded.error;
  ASSERT_TRUE(reload(app));
  const auto offered = run(app, "rescue_offered");
  ASSERT_TRUE(offered.ok) << offered.error;
  EXPECT_EQ(field(app, offered.json, "r.buttons.join('|')"), "\"Verwerfen|Als Take behalten\"");
  const auto discarded = app.callAsync(scenario("rescue_discard"), 30s);
  ASSERT_TRUE(discarded.ok) << discarded.error;
  EXPECT_EQ(field(app, discarded.json, "r.names.length + r.toasts.length"), "0") << discarded.json;
  EXPECT_EQ(field(app, discarded.json, "r.dialogHidden"), "true");
  // Nothing is asked again at the next start.
  ASSERT_TRUE(reload(app));
  const auto after = run(app, "after_rescue");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(field(app, after.json, "r.recovery + '|' + r.names.join('|')"), "\"done|\"");
}

// The short-term loudness meter follows the recording and agrees with the
// loudness the finished take is measured at; the take is at the microphone's rate.
TEST_F(StudioRecording, LiveMeterReadsTheRecordingAndAgreesWithTheTakesLoudness) {
  AppHarness app;
  const auto r = run(app, "live_meter_recording", 90s);
  ASSERT_TRUE(r.ok) << r.error;
  std::cout << "recording short-term: " << r.json << "\n";
  // After the take the level check goes on listening.
  EXPECT_EQ(field(app, r.json, "r.started && r.after === 'true'"), "true") << r.json;
  EXPECT_EQ(field(app, r.json, "r.during > -60 && r.during < 0"), "true") << r.json;
  EXPECT_EQ(field(app, r.json, "Math.abs(r.during - r.integrated) < 1.5"), "true") << r.json;
  // The fake microphone runs at the 48 kHz asked of it; the take keeps that rate even where
  // the page's audio graph runs at the output's 44.1 kHz.
  EXPECT_EQ(field(app, r.json, "r.inputRate"), "\"Aufnahme: 48 kHz · Mono\"") << r.json;
  EXPECT_EQ(field(app, r.json, "r.meta.split(' · ').slice(1).join(' · ')"),
            "\"48 kHz · 32 Bit Float · Mono\"")
      << r.json;
}

TEST_F(StudioRecording, ChosenInputIsUsedAgainAfterARestartAndAMissingOneFallsBackToTheDefault) {
  std::string label;
  {
    AppHarness first;
    const auto result = run(first, "input_choose");
    ASSERT_TRUE(result.ok) << result.error;
    // The default entry and at least one named fake microphone.
    EXPECT_EQ(field(first, result.json,
                    "r.options.length >= 2 && r.options[0].id === '' && "
                    "r.options[0].label === 'Standardeingang' && "
                    "r.options.slice(1).every((o) => o.id && o.label)"),
              "true")
        << result.json;
    const auto chosen = field(first, result.json, "r.chosen");
    EXPECT_NE(chosen, "\"\"");
    EXPECT_EQ(field(first, result.json, "r.used"), chosen) << result.json;
    label = field(first, result.json, "r.label");
    runFor(500ms);  // local storage reaches disk
  }
  {
    AppHarness second;
    const auto result = run(second, "input_remembered");
    ASSERT_TRUE(result.ok) << result.error;
    // Known by name: the engine may hand out new ids in a new run.
    EXPECT_EQ(field(second, result.json, "r.before"), label) << result.json;
    EXPECT_EQ(field(second, result.json, "r.label"), label) << result.json;
    EXPECT_EQ(field(second, result.json, "r.used"), field(second, result.json, "r.selected"))
        << result.json;
    EXPECT_EQ(field(second, result.json, "r.note"), "\"\"");

    ASSERT_TRUE(second.callAsync(scenario("input_missing"), 30s).ok);
    ASSERT_TRUE(reload(second));
    const auto missing = run(second, "input_missing_after");
    ASSERT_TRUE(missing.ok) << missing.error;
    EXPECT_EQ(
        field(second, missing.json, "r.note"),
        "\"„Altes USB-Mikrofon“ ist nicht angeschlossen – aufgenommen wird vom Standardeingang.\"")
        << missing.json;
    EXPECT_EQ(field(second, missing.json, "r.selected"), "\"\"");
    // Two takes of the first run, one of the second, and this one.
    EXPECT_EQ(field(second, missing.json, "r.takes"), "4") << missing.json;
    EXPECT_NE(field(second, missing.json, "r.used"), "\"weg-0815\"");
  }
}

TEST_F(StudioRecording, MeterShowsTheLevelAndTheClipLightLatchesUntilClicked) {
  AppHarness app;
  const auto fake = run(app, "meter_fake");
  ASSERT_TRUE(fake.ok) << fake.error;
  // Still recording: how the panel looks with a level on the meter.
  EXPECT_TRUE(app.screenshot("recording").has_value());
  EXPECT_EQ(field(app, fake.json, "r.marks.join(' ')"), "\"−60 −40 −20 −12 −6 −3 0\"");
  // The fake microphone's tone: a level on the scale, held, below full scale.
  EXPECT_EQ(field(app, fake.json, "/^−\\d+,\\d dBFS$/.test(r.peak) && r.holdShown"), "true")
      << fake.json;
  EXPECT_EQ(field(app, fake.json, "r.now > -60 && !r.clip"), "true") << fake.json;

  const auto clip = app.callAsync(scenario("meter_clip"), 60s);
  ASSERT_TRUE(clip.ok) << clip.error;
  // A full-scale square wave lights the clip light; it stays lit after the stop.
  EXPECT_EQ(field(app, clip.json, "r.loud.clip && r.afterStop.clip && !r.afterClick.clip"), "true")
      << clip.json;
  EXPECT_EQ(field(app, clip.json, "r.loud.now >= -1"), "true") << clip.json;
}

// "Neu einsprechen": the selected range of a take re-recorded with pre-roll,
// the rest of the take untouched, undone as one edit.
TEST_F(StudioRecording, PunchInReplacesOnlyTheSelectedRangeAndIsUndoneAsOneEdit) {
  AppHarness app;
  const auto r = run(app, "punch_in");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r.json, "r.disabledWithout && r.enabledWith"), "true") << r.json;
  EXPECT_EQ(field(app, r.json, "r.preRollPlays && r.editsLocked"), "true") << r.json;
  // It stopped by itself; same length; outside the range the same samples,
  // inside the fake microphone's sound instead of the tone.
  EXPECT_EQ(field(app, r.json, "r.punched.stopped && r.punched.length === 288000"), "true")
      << r.json;
  EXPECT_EQ(field(app, r.json, "r.punched.outside < 1e-6 && r.punched.inside > 0.02"), "true")
      << r.json;
  EXPECT_EQ(field(app, r.json, "r.punched.undoTitle"), "\"Widerrufen: Neu einsprechen\"");
  EXPECT_EQ(field(app, r.json, "r.punched.toasts.includes('Bereich neu eingesprochen.')"), "true")
      << r.json;
  EXPECT_EQ(field(app, r.json, "r.undone.length === 288000 && r.undone.worst < 1e-6"), "true")
      << r.json;
  // A restart finds the take as the undo left it, in one stored version.
  ASSERT_TRUE(reload(app));
  const auto after = app.callAsync(scenario("after_punch_in"), 60s);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(field(app, after.json,
                  "r.versions === 1 && r.current && r.length === 288000 && r.recovery === 'done'"),
            "true")
      << after.json;
  EXPECT_EQ(field(app, after.json, "Math.abs(r.sum - " + field(app, r.json, "r.sum") + ") < 1e-3"),
            "true")
      << after.json << " " << r.json;
  std::cout << "punch-in, largest change inside / outside the range: "
            << field(app, r.json, "`${r.punched.inside} / ${r.punched.outside}`") << "\n";
}

TEST_F(StudioRecording, PunchAndRollReplacesEverythingAfterTheCursorAndIsUndoneAsOneEdit) {
  AppHarness app;
  const auto r = run(app, "punch_and_roll");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r.json, "r.preRollPlays && r.preRollEnded && r.editsLocked"), "true")
      << r.json;
  // Space stopped a take still running; it ends with the new recording (about a second
  // after the cursor at 3 s), the tone before the cursor untouched.
  EXPECT_EQ(field(app, r.json, "r.rolled.stillRecording && r.rolled.stopped"), "true") << r.json;
  EXPECT_EQ(field(app, r.json, "r.rolled.length > 168000 && r.rolled.length < 288000"), "true")
      << r.json;
  EXPECT_EQ(field(app, r.json, "r.rolled.before < 1e-6"), "true") << r.json;
  EXPECT_EQ(field(app, r.json, "r.rolled.changed > 0.02 && r.rolled.rms > 0.005"), "true")
      << r.json;
  EXPECT_EQ(field(app, r.json, "r.rolled.undoTitle"), "\"Widerrufen: Ab Cursor neu einsprechen\"");
  EXPECT_EQ(field(app, r.json, "r.rolled.toasts.includes('Ab dem Cursor neu eingesprochen.')"),
            "true")
      << r.json;
  EXPECT_EQ(field(app, r.json, "r.undone.length === 288000 && r.undone.worst < 1e-6"), "true")
      << r.json;
  // Mithören: the microphone reached the output while recording, no longer once unchecked;
  // both settings are remembered.
  EXPECT_EQ(field(app, r.json, "r.monitor.whileRecording && r.monitor.offAfterUncheck"), "true")
      << r.json;
  EXPECT_EQ(field(app, r.json,
                  "r.monitor.remembered === 'true,false' && r.monitor.preRollRemembered === '1'"),
            "true")
      << r.json;
  std::cout << "punch & roll, new length / largest change before the cursor: "
            << field(app, r.json, "`${r.rolled.length} / ${r.rolled.before}`") << "\n";
}

// The button says "Startet …" from the press until the take's first audio
// arrives; a stop in that moment keeps nothing, for a new take and for a
// punch-and-roll alike (the narrator never saw it record), and says so
// without an error.
TEST_F(StudioRecording, ButtonSaysStartingUntilTheFirstAudioAndAStopThenKeepsNothing) {
  AppHarness app;
  const auto r = run(app, "record_early_stop");
  ASSERT_TRUE(r.ok) << r.error;
  for (const std::string name : {"take", "roll"}) {
    const std::string c = "r.results." + name;
    EXPECT_EQ(field(app, r, c + ".phase === 'starting' && !" + c + ".started && " + c + ".done"),
              "true")
        << name << ": " << r.json;
    EXPECT_EQ(field(app, r,
                    c + ".toasts.length === 1 && " + c +
                        ".toasts[0] === 'Aufnahme abgebrochen, bevor Ton ankam – nichts "
                        "aufgenommen.'"),
              "true")
        << name << ": " << r.json;
    EXPECT_EQ(field(app, r, c + ".journal === 0 && !" + c + ".player"), "true")
        << name << ": " << r.json;
  }
  EXPECT_EQ(field(app, r, "r.unchanged && r.undoBefore === r.undoAfter"), "true") << r.json;
  // Let start, the button goes "Startet …" then "Stopp", and only once audio is here.
  EXPECT_EQ(field(app, r, "r.labels.slice(-3).join(' > ')"), "\"Startet … > Stopp > Aufnehmen\"")
      << r.json;
  EXPECT_EQ(field(app, r, "r.atStopp.started && typeof r.atStopp.captureStart === 'number'"),
            "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.kept && r.length > 24000 && r.toasts.length === 0"), "true") << r.json;
}

// "Latenz messen" over the fake microphone finds no signal: it says so in
// German and keeps the figure typed by hand, which a punch leaves out; with
// the field cleared the engine's own figures count again.
TEST_F(StudioRecording, RoundTripTypedByHandIsLeftOutAndAMeasurementWithoutALoopKeepsIt) {
  AppHarness app;
  const auto r = run(app, "round_trip_by_hand", 120s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(
      field(app, r,
            "r.typed.field === '400' && r.typed.kept === '400' && r.typed.note === 'von Hand'"),
      "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.measuring.record && r.measuring.roll && !r.failed.record"), "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.failed.error.startsWith('Kein Prüfsignal im Eingang gefunden')"),
            "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.failed.toasts.includes(r.failed.error)"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.failed.field === '400' && r.failed.kept === '400'"), "true") << r.json;
  EXPECT_EQ(
      field(
          app, r,
          "r.cleared.field === '' && r.cleared.kept === '' && r.cleared.note === 'nicht gemessen'"),
      "true")
      << r.json;
  // 400 ms at 48 kHz is 19200 frames, on top of the time from the capture's
  // start to the pre-roll's (the same in both punches, within the player's lead).
  EXPECT_EQ(
      field(app, r,
            "r.withFigure >= 19200 && r.without < 19200 && r.withFigure - r.without > 0.3 * 48000"),
      "true")
      << r.json;
}

}  // namespace
}  // namespace sorvel::test
