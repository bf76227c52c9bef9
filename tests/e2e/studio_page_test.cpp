// The studio page in the real window: recording from the engine's fake
// microphone, saving through the bridge, takes kept across runs, failures
// shown to the user, and the title strip's band at several zoom levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"
#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// Plays scripted scenarios in the app window and checks what they report against what they leave
// behind: saved files, bridge calls, the document handed to an editor. A test runs a scenario,
// asserts that it finished, then has field() evaluate expressions over its result. Those answers
// are JSON text, so strings arrive quoted: unquote makes them comparable to native paths, while
// other checks compare with the quotes left in. readWav parses saved files without the page's
// help, so that the page's own figures can be held against them.
std::string unquote(const std::string& json) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one. Escapes inside the quotes stay as they are.
  if (json.size() >= 2 && json.front() == '"' && json.back() == '"')
    return json.substr(1, json.size() - 2);
  return json;
}

// Check valid before using the rest: a parse that stops halfway can leave some of the other fields
// already filled.
struct WavInfo {
  bool valid = false;
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0, dataBytes = 0;
  std::size_t dataOffset = 0;
  // A frame is one sample per channel. For 16-bit stereo that is 2 * 16 / 8 = 4 bytes, so 44100
  // data bytes are 11025 frames, or 0.5 s at 22050 Hz. Zero channels or bits give 0 frames.
  std::uint32_t frames() const { return channels && bits ? dataBytes / (channels * bits / 8) : 0; }
  double seconds() const { return rate ? double(frames()) / rate : 0; }
};

// Walks the RIFF chunks: a saved WAV may carry others (bext, cue, LIST) beside
// "fmt " and "data".
WavInfo readWav(const fs::path& file) {
  WavInfo info;
  const auto bytes = readFile(file);
  // The "RIFF" id, the size and the "WAVE" id take 12 bytes, and they are read below at fixed
  // offsets.
  if (!bytes || bytes->size() < 12) return info;
  const auto& b = *bytes;
  auto u16 = [&](std::size_t o) {
    // Little-endian: bytes 22 56 (hex) give 0x5622 = 22050. Without the casts, a byte of 0x80 or
    // more could be sign-extended where char is signed, and would overwrite the upper bits.
    return std::uint16_t(std::uint8_t(b[o]) | std::uint8_t(b[o + 1]) << 8);
  };
  auto u32 = [&](std::size_t o) { return std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16; };
  // compare() returns 0 for a match, so any nonzero value rejects the file. The RIFF size counts
  // everything after its own first 8 bytes, so a file cut short or with bytes appended is rejected
  // too.
  if (b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE") || u32(4) != b.size() - 8) return info;
  bool haveFormat = false, haveData = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = u32(at + 4);
    // Written as a subtraction, which the loop condition keeps from going below zero; a chunk
    // claiming more bytes than are left ends the walk with valid still false.
    if (size > b.size() - at - 8) return info;
    // The chunk's body starts 8 bytes after its id, and its last field read here, the bits per
    // sample, ends at body byte 16, hence the minimum size.
    if (!b.compare(at, 4, "fmt ") && size >= 16) {
      info.format = u16(at + 8);
      info.channels = u16(at + 10);
      info.rate = u32(at + 12);
      info.bits = u16(at + 22);
      haveFormat = true;
    } else if (!b.compare(at, 4, "data")) {
      info.dataBytes = size;
      info.dataOffset = at + 8;
      haveData = true;
    }
    // RIFF pads chunks of odd size with one byte that the size leaves out: a size of 5 advances by
    // 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  info.valid = haveFormat && haveData;
  return info;
}

class StudioPage : public StudioFixture {};

TEST_F(StudioPage, RecordedTakeIsSavedAsWavAndSavingAgainGetsTheNumberedName) {
  // Shared with the app's options, so the test can read here what the bridge received.
  auto record = std::make_shared<BridgeRecord>();
  AppHarness app(recording(record));
  const auto result = run(app, "record_and_save_twice");
  ASSERT_TRUE(result.ok) << result.error;

  const fs::path folder = musicDir() / "Sorvel Voiceover";
  EXPECT_EQ(unquote(field(app, result, "r.first.path")), (folder / "Take 1.wav").string())
      << result.json;
  EXPECT_EQ(unquote(field(app, result, "r.second.path")), (folder / "Take 1-2.wav").string())
      << result.json;
  // The files hold exactly the take the page kept, at its rate, and last as
  // long as the page showed it (to the tenth of a second it shows).
  const auto frames = std::stoul(field(app, result, "r.frames"));
  // Keeps the frame comparisons below from being met by empty files.
  EXPECT_GT(frames, 0u);
  const double shown = std::stod(field(app, result, kShownSeconds));
  for (const auto* name : {"Take 1.wav", "Take 1-2.wav"}) {
    const auto wav = readWav(folder / name);
    ASSERT_TRUE(wav.valid) << name;
    // Format tag 1 is integer PCM.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(std::to_string(wav.rate), field(app, result, "r.rate")) << name;
    EXPECT_EQ(wav.frames(), frames) << name;
    // Rounding to a tenth can move the shown time by up to 0.05 s, as when 1.25 s is shown as 1.3;
    // the 1e-9 absorbs floating-point error at that edge.
    EXPECT_NEAR(wav.seconds(), shown, 0.05 + 1e-9) << name << ": " << result.json;
  }
  // Both hold the same samples (their bext chunks differ in the time of the save).
  const auto samples = [&](const char* name) {
    const auto wav = readWav(folder / name);
    return readFile(folder / name).value_or("").substr(wav.dataOffset, wav.dataBytes);
  };
  EXPECT_EQ(samples("Take 1.wav"), samples("Take 1-2.wav"));
  // The page tells the desktop about each save, in German.
  runUntil([&] { return record->notifications.size() >= 2; }, 10s);
  ASSERT_EQ(record->notifications.size(), 2u);
  EXPECT_EQ(record->notifications[0].first, "Sorvel Voiceover");
  EXPECT_NE(record->notifications[1].second.find("Take 1-2.wav"), std::string::npos);
  EXPECT_NE(record->notifications[1].second.find("gesichert"), std::string::npos);
}

TEST_F(StudioPage, TakesAndTheirNamesSurviveARestart) {
  std::string recordedMeta;
  {
    // The block destroys the first app before the second is created, so what the second one lists
    // must come from storage.
    AppHarness first;
    const auto result = run(first, "record_only");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(field(first, result, "r.names.join('|')"), "\"Sprecherin Intro\"");
    recordedMeta = field(first, result, "r.meta");
    EXPECT_GT(std::stod(field(first, result, kShownSeconds)), 0) << result.json;
  }
  AppHarness second;
  const auto result = run(second, "list_takes", 30s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(second, result, "r.names.join('|')"), "\"Sprecherin Intro\"");
  EXPECT_EQ(field(second, result, "r.editorShown"), "true");
  // The stored samples came back, not just the name: as long as the take was.
  EXPECT_EQ(field(second, result, "r.meta"), recordedMeta) << result.json;
}

TEST_F(StudioPage, AFailedSaveIsShownAsGermanTextAndTheTakeStays) {
  // A plain file where the voice-over folder belongs makes the write fail.
  writeFile(musicDir() / "Sorvel Voiceover", "kein Ordner");
  AppHarness app;
  const auto result = run(app, "save_fails");
  // ok speaks for the scenario, not for the save: the failed save shows in the empty path and the
  // toast.
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.path"), "\"\"");
  EXPECT_EQ(field(app, result,
                  "r.toasts.length === 1 && r.toasts[0].startsWith("
                  "'Sichern fehlgeschlagen: Konnte nicht speichern: ')"),
            "true")
      << result.json;
  EXPECT_EQ(field(app, result, "r.names.length"), "1");
}

TEST_F(StudioPage, FinalCutGetsTheSavedFileAndItsRefusalReachesTheUser) {
  struct Case {
    bridge::Reply answer;
    std::string toast;
  };
  const Case cases[] = {
      {bridge::Reply::success(), "„Take 1“ wurde an Final Cut Pro übergeben."},
      {bridge::Reply::error("Final Cut Pro ist nicht installiert."),
       "Übergabe an Final Cut Pro fehlgeschlagen: Final Cut Pro ist nicht installiert."},
  };
  for (const auto& c : cases) {
    auto record = std::make_shared<BridgeRecord>();
    // The answer is copied into the callback, which therefore doesn't depend on the loop variable.
    record->finalCutAnswer = [answer = c.answer](const bridge::FinalCutRequest&) { return answer; };
    AppHarness app(recording(record));
    const auto result = run(app, "finalcut");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(field(app, result, "r.finalcut.join('|')"), "\"" + c.toast + "\"") << result.json;
    // Each case has its own record and app, so exactly one request is expected; the assert also
    // guards the index below.
    ASSERT_EQ(record->finalCutRequests.size(), 1u);
    const auto& request = record->finalCutRequests[0];
    EXPECT_EQ(request.path, unquote(field(app, result, "r.saved.path")));
    EXPECT_EQ(request.name, unquote(field(app, result, "r.name")));
    EXPECT_EQ(request.channels, 1);
    const auto wav = readWav(request.path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(request.rate, double(wav.rate));
    EXPECT_NEAR(request.duration, wav.seconds(), 1e-6);
  }
}

// With the product's own services: a fake editor registered under the full
// version's id keeps a copy of the document it was handed.
TEST_F(StudioPage, SendingASavedTakeHandsTheEditorADocumentForThatFile) {
  // The script copies to a ".part" name and then renames within the same folder, so the final name
  // appears only once the copy is complete. The wait below relies on that.
  const fs::path dir = homeDir() / "fake-editor";
  const fs::path received = dir / "received.fcpxml";
  writeFile(dir / "editor.sh", "#!/bin/sh\ncp \"$1\" '" + received.string() + ".part' && mv '" +
                                   received.string() + ".part' '" + received.string() + "'\n");
  fs::permissions(dir / "editor.sh", fs::perms::owner_all);
  // %f in a desktop entry's Exec line is replaced by the path of the file being opened, which the
  // script gets as $1.
  writeFile(fs::path(g_get_user_data_dir()) / "applications" / "com.apple.FinalCut.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" +
                (dir / "editor.sh").string() + " %f\n");

  AppHarness app;
  const auto result = run(app, "finalcut");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.finalcut.join('|')"),
            "\"„Take 1“ wurde an Final Cut Pro übergeben.\"")
      << result.json;
  const std::string path = unquote(field(app, result, "r.saved.path"));
  const auto wav = readWav(path);
  ASSERT_TRUE(wav.valid) << path;
  // The editor is a process of its own and may still be copying after the page has reported
  // success.
  ASSERT_TRUE(runUntil([&] { return fs::exists(received); }));
  // Dividing by 2 turns bytes into frames for 16-bit mono: 96000 bytes at 48000 Hz are 48000
  // frames, or 1 s.
  const auto expected =
      integrations::finalCutDocument({integrations::fileURL(path), "Take 1",
                                      double(wav.dataBytes / 2) / wav.rate, 1, double(wav.rate)});
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(readFile(received), *expected);
}

TEST_F(StudioPage, ImportedFileIsTrimmedNormalizedAndSavedInItsOwnFormat) {
  AppHarness app;
  const auto result = run(app, "import_edit_save", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  // Only the audio file became a take; the others were named in a message each.
  EXPECT_EQ(field(app, result, "r.imported.names.join('|')"), "\"Sprecher\"") << result.json;
  EXPECT_EQ(field(app, result, "r.imported.meta"), "\"00:01.0 · 22,05 kHz · 16 Bit · Stereo\"");
  EXPECT_EQ(
      field(app, result,
            "r.imported.toasts.includes('„notiz.txt“ ist keine lesbare Audio- oder Videodatei.')"
            " && r.imported.toasts.includes('„leer.wav“ ist leer.')"),
      "true")
      << result.json;
  EXPECT_EQ(field(app, result, "r.trimmed"), "\"00:00.5 · 22,05 kHz · 16 Bit · Stereo\"");

  const fs::path path = unquote(field(app, result, "r.saved.path"));
  EXPECT_EQ(path, musicDir() / "Sorvel Voiceover" / "Sprecher.wav");
  const auto wav = readWav(path);
  ASSERT_TRUE(wav.valid);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 22050u);
  EXPECT_NEAR(wav.seconds(), 0.5, 0.01);
  // Normalized: the loudest sample of both channels sits just under full scale.
  const auto bytes = readFile(path).value_or("");
  int loudest = 0;
  // Channels are interleaved, so stepping 2 bytes at a time visits the samples of both.
  for (std::size_t o = wav.dataOffset; o + 1 < wav.dataOffset + wav.dataBytes; o += 2) {
    const auto sample = std::int16_t(std::uint8_t(bytes[o]) | std::uint8_t(bytes[o + 1]) << 8);
    // Widened to int first, since the magnitude of -32768 doesn't fit in 16 bits.
    loudest = std::max(loudest, std::abs(int(sample)));
  }
  // 0.98 * 32767 is about 32112, so peaks from 32072 to 32151 pass.
  EXPECT_NEAR(loudest, 0.98 * 32767, 40);
}

// Recording and decoding must not leave playback without a running output.
TEST_F(StudioPage, ImportedTakePlaysToItsEndAfterARecording) {
  AppHarness app;
  const auto result = run(app, "play_after_import", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.runs.every((run) => run.started && run.ended)"), "true")
      << result.json;
  EXPECT_EQ(field(app, result, "r.toasts.some((t) => t.includes('fehlgeschlagen'))"), "false")
      << result.json;
}

TEST_F(StudioPage, RefusedMicrophoneIsExplainedAndNoTakeAppears) {
  setMicrophoneAnswerForRun(false);
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  // Both waits give up after 15 s and carry on, so a missing toast shows up as a failed
  // expectation below, with the page's state in the message.
  const auto result = app.callAsync(R"(
    const ready = Date.now() + 15000;
    while (document.body.dataset.ready !== 'true' && Date.now() < ready) await new Promise((r) => setTimeout(r, 50));
    document.getElementById('record').click();
    const end = Date.now() + 15000;
    while (!document.querySelector('.toast') && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    return { toasts: [...document.querySelectorAll('.toast p')].map((t) => t.textContent),
             takes: document.querySelectorAll('.take').length, phase: document.body.dataset.recorder };
  )",
                                    30s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result,
                  "r.toasts.length === 1 && r.toasts[0].includes('Mikrofon wurde verweigert')"),
            "true")
      << result.json;
  EXPECT_EQ(field(app, result, "r.takes"), "0");
  EXPECT_EQ(field(app, result, "r.phase"), "\"\"");
}

// Where the record button lies in device-independent px; the host passes
// clicks in the top 52 px only for x in [80, 86 + 130 * zoom].
TEST_F(StudioPage, StripControlStaysInsideTheClickBandAtEveryZoom) {
  AppHarness app;
  const auto take = run(app, "take_for_screenshot");
  ASSERT_TRUE(take.ok) << take.error;
  for (const double zoom : {1.0, 2.0, 0.5}) {
    webkit_web_view_set_zoom_level(app.webView(), zoom);
    const std::string z = std::to_string(zoom);
    // The page notes the zoom it has taken on in its dataset; measuring earlier could catch the
    // old layout. Number() makes "2" and "2.000000" compare equal.
    ASSERT_TRUE(runUntil(
        [&] {
          return app.evaluate("Number(document.documentElement.dataset.zoom) === " + z).json ==
                 "true";
        },
        10s))
        << zoom;
    runFor(300ms);
    // getBoundingClientRect answers in CSS px, and multiplying by the zoom gives
    // device-independent px: a left edge at 43 lies at 86 when the zoom is 2.
    const auto box = app.evaluate(
        "(() => { const b = document.getElementById('record').getBoundingClientRect();"
        " const s = document.querySelector('.studio .panel').getBoundingClientRect();"
        " return [b.left, b.right, b.top, b.bottom, s.top].map((v) => v * " +
        z + "); })()");
    ASSERT_TRUE(box.ok) << box.error;
    // The measured array is spliced in as a literal. The right limit is 216 at zoom 1, 346 at 2
    // and 151 at 0.5, while the 52 px height stays fixed; the panel has to begin below it, outside
    // the strip.
    const auto check = app.evaluate("(() => { const [l, r, t, b, content] = " + box.json +
                                    "; return l >= 80 && r <= 86 + 130 * " + z +
                                    " && t >= 0 && b <= 52 && content >= 52; })()");
    EXPECT_EQ(check.json, "true") << "zoom " << zoom << ": " << box.json;
    // One decimal keeps the names apart, as in "take-zoom-0.5" and "take-zoom-2.0".
    char name[32];
    std::snprintf(name, sizeof name, "take-zoom-%.1f", zoom);
    EXPECT_TRUE(app.screenshot(name).has_value());
  }
}

}  // namespace
}  // namespace sorvel::test
