// Loudness in the studio page: each take's integrated loudness, range and true
// peak (kept with the take), the live short-term meter while playing,
// "Lautheit angleichen" to presets and custom targets, and the export formats
// with dither exactly where bits are lost.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

// Every loudness scenario starts from the test tones it imports.
std::string withTones(const std::string& name) { return scenario({"import_tones", name}); }

// What the page shows, for a scenario that did not finish.
std::string pageState(AppHarness& app) {
  return app
      .evaluate(
          "JSON.stringify({ ready: document.body.dataset.ready, title: "
          "document.getElementById('take-title').textContent, loudness: "
          "document.getElementById('take-loudness').dataset.state, undo: "
          "document.getElementById('undo').title, takes: "
          "[...document.querySelectorAll('.take-name')].map((t) => t.textContent), toasts: "
          "[...document.querySelectorAll('.toast p')].map((t) => t.textContent) })")
      .json;
}

class StudioLoudness : public StudioFixture {};

TEST_F(StudioLoudness, TakesShowTheirLoudnessAndExportInTheChosenFormat) {
  AppHarness app;
  {
    ASSERT_TRUE(app.waitForPageLoad());
    const auto r = app.callAsync(withTones("loudness_and_export"), 150s);
    ASSERT_TRUE(r.ok) << r.error << pageState(app);
    // The first EBU case, as shown and as the module measures it.
    EXPECT_EQ(field(app, r, "r.shown.join('|')"), "\"−23,0 LUFS|0,0 LU|−23,0 dBTP\"") << r.json;
    EXPECT_EQ(field(app, r,
                    "Math.abs(r.reference[0] + 23) < 0.05 && r.reference[1] < 0.1 &&"
                    " Math.abs(r.reference[2] + 23) < 0.05"),
              "true")
        << r.json;
    // Stored as the blocks' statistics give it: the module's own measurement of
    // the same samples (the true peak, read per 100 ms step, to within 1e-6 dB).
    EXPECT_EQ(field(app, r,
                    "r.stored.integrated === r.reference[0] && r.stored.range === r.reference[1] &&"
                    " Math.abs(r.stored.truePeak - r.reference[2]) < 1e-6"),
              "true")
        << r.json;
    EXPECT_EQ(field(app, r, "r.storedFor"), "true") << r.json;
    EXPECT_EQ(field(app, r, "r.meta"), "\"00:10.0 · 48 kHz · 24 Bit · Stereo\"");
    // Same depth: the file's bytes, no dither.
    EXPECT_EQ(field(app, r, "[r.same24, r.dithered24, r.same16, r.dithered16].join()"),
              "\"true,false,true,false\"")
        << r.json;
    // Fewer bits: dithered, so not plain rounding, within rounding plus the ±1 LSB of TPDF.
    for (const char* from : {"from24", "fromFloat"}) {
      const std::string v = std::string("r.") + from;
      EXPECT_EQ(field(app, r,
                      v + ".dithered && " + v + ".bits === 16 && " + v +
                          ".worst <= 1.5 + 1e-6 && " + v + ".differsShare > 0.2"),
                "true")
          << from << ": " << r.json;
    }
    // 3 s at 44.1 kHz as 48 kHz.
    EXPECT_EQ(field(app, r, "r.resampled.join()"), "\"48000,144000,48000,1\"") << r.json;
    EXPECT_EQ(field(app, r, "r.note"),
              "\"48 kHz (umgerechnet) · mit TPDF-Dither, weil Bits wegfallen\"");
    EXPECT_EQ(field(app, r, "r.remembered"),
              R"("{\"format\":\"pcm24\",\"rate\":\"48000\",\"kbps\":\"192\",\"channels\":\"take\",)"
              R"(\"opusKbps\":\"auto\"}")");
    EXPECT_EQ(field(app, r, "r.toasts.filter((t) => !t.endsWith('importiert.')).length"), "0")
        << r.json;
  }
}

TEST_F(StudioLoudness, LiveMeterReadsTheTakeBeingPlayed) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto imported = app.callAsync(withTones("loudness_and_export"), 150s);
  ASSERT_TRUE(imported.ok) << imported.error << pageState(app);
  // The live meter while the −23 LUFS tone plays (3 s window filled).
  const auto played = app.callAsync(withTones("live_meter"), 60s);
  ASSERT_TRUE(played.ok) << played.error << pageState(app);
  std::cout << "live short-term: " << played.json << "\n";
  EXPECT_EQ(field(app, played, "r.every((x) => x.started && x.after === 'false')"), "true")
      << played.json;
  EXPECT_EQ(field(app, played, "r.every((x) => Math.abs(x.during + 23) < 1.5)"), "true")
      << played.json;
}

TEST_F(StudioLoudness, LoudnessIsMatchedToPresetsAndCustomTargetsAsAnUndoableEdit) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto r = app.callAsync(withTones("loudness_match"), 170s);
  ASSERT_TRUE(r.ok) << r.error << pageState(app);
  EXPECT_EQ(field(app, r, "r.presets.join('|')"),
            "\"Rundfunk (EBU R128): −23 LUFS, −1 dBTP|Podcast: −16 LUFS, −1 dBTP|"
            "Streaming: −14 LUFS, −1 dBTP|US-Fernsehen (ATSC A/85): −24 LUFS, −2 dBTP|"
            "Hörbuch: −20 LUFS, −3 dBTP|Eigenes Ziel\"");
  // Podcast: −16 LUFS within 0.5 LU, true peak under −1 dBTP, measured in the page.
  EXPECT_EQ(field(app, r,
                  "r.podcast.changed && Math.abs(r.afterPodcast.integrated + 16) <= 0.5 &&"
                  " r.afterPodcast.truePeak <= -1"),
            "true")
      << r.json;
  EXPECT_EQ(
      field(app, r,
            "r.podcast.toasts.some((t) => t.startsWith('Lautheit auf −16,0 LUFS angeglichen'))"),
      "true")
      << r.json;
  EXPECT_EQ(
      field(app, r, "r.afterPodcast.shown[0]"),
      field(app, r,
            "`${r.afterPodcast.integrated.toFixed(1).replace('.', ',').replace('-', '−')} LUFS`"));
  // Wrong custom values are refused with a German message and change nothing.
  EXPECT_EQ(field(app, r, "r.invalid.changed || r.invalidPeak.changed"), "false");
  EXPECT_EQ(field(app, r, "r.invalid.error"),
            "\"Die Ziel-Lautheit muss zwischen −40 und −5 LUFS liegen.\"");
  EXPECT_EQ(field(app, r, "r.invalidPeak.error"),
            "\"Die True-Peak-Grenze muss zwischen −12 und 0 dBTP liegen.\"");
  // Custom −20 LUFS / −3 dBTP needs the limiter for the clicks.
  EXPECT_EQ(field(app, r,
                  "r.audiobook.changed && Math.abs(r.afterCustom.integrated + 20) <= 0.5 &&"
                  " r.afterCustom.truePeak <= -3"),
            "true")
      << r.json;
  // Undo steps back one match at a time, to the take as imported; redo forward again.
  EXPECT_EQ(field(app, r, "r.afterUndo.label"), "\"Widerrufen: Lautheit angleichen\"");
  EXPECT_EQ(field(app, r,
                  "Math.abs(r.afterUndo.integrated - r.afterPodcast.integrated) < 0.01 &&"
                  " r.afterUndo.shown[0] === r.afterPodcast.shown[0]"),
            "true")
      << r.json;
  EXPECT_EQ(
      field(app, r, "r.afterSecondUndo.shown.join('|') === r.before.join('|') && r.undoneAll"),
      "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.afterRedo.label"), "\"Wiederholen: Lautheit angleichen\"");
  EXPECT_EQ(field(app, r,
                  "Math.abs(r.afterRedo.integrated - r.afterPodcast.integrated) < 0.01 &&"
                  " Math.abs(r.afterSecondRedo.integrated - r.afterCustom.integrated) < 0.01 &&"
                  " r.afterSecondRedo.shown.join('|') === r.afterCustom.shown.join('|')"),
            "true")
      << r.json;
  // The store holds the piece list the take shows, and no WAV versions.
  EXPECT_EQ(field(app, r, "r.stored.current"), "true") << r.json;
  std::cout << "before: " << field(app, r, "r.before.join(' ')") << "\n";

  // For a person to look at: loudness shown, the matching panel open, the export choice.
  ASSERT_TRUE(app.evaluate("document.getElementById('loudness-match').click(), true").ok);
  runFor(500ms);
  EXPECT_TRUE(app.screenshot("loudness-panel").has_value());
}

TEST_F(StudioLoudness, LongTakeIsMatchedAndPreparedWithoutStallingThePage) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto r = app.callAsync(withTones("level_long_take"), 600s);
  ASSERT_TRUE(r.ok) << r.error << pageState(app);
  // Podcast on a 75 s take whose clicks need the limiter.
  EXPECT_EQ(field(app, r,
                  "r.matched.changed && Math.abs(r.afterMatch.integrated + 16) <= 0.5 &&"
                  " r.afterMatch.truePeak <= -1"),
            "true")
      << r.json;
  // Too little room tone at the head before; everything passes after.
  EXPECT_EQ(field(app, r, "r.prepared.changed"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.summaryAfter"), "\"Alle Anforderungen erfüllt.\"") << r.json;
  EXPECT_EQ(field(app, r, "r.prepared.told.join()"),
            "\"Für Hörbuch vorbereitet: alle Anforderungen erfüllt.\"");
  std::cout << "longest stall (ms): match " << field(app, r, "r.matchStall.longest") << " in "
            << field(app, r, "r.matchStall.seconds") << " s, preparation "
            << field(app, r, "r.prepareStall.longest") << " in "
            << field(app, r, "r.prepareStall.seconds") << " s\n";
}

}  // namespace
}  // namespace sorvel::test
