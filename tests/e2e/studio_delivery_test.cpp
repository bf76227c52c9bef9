// Delivery formats from the studio page: every export format written through
// the export choice, checked with ffprobe and ffmpeg (codec, rate, channels,
// bit rate, duration, tags, bext and named markers), and a take split at its
// markers into files named after them; the names are still there after a restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

class StudioDelivery : public StudioFixture {};

// ffprobe's JSON for a file, or "null" when it cannot read it.
std::string probe(const fs::path& file) {
  const auto r = runProcess({"ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                             "-show_streams", "-show_chapters", file.string()},
                            60s);
  return r.exited && r.exitStatus == 0 ? r.standardOutput : "null";
}

// Whether ffmpeg decodes the whole file without an error.
bool decodes(const fs::path& file) {
  const auto r =
      runProcess({"ffmpeg", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"}, 60s);
  return r.exited && r.exitStatus == 0 && r.standardError.empty();
}

TEST_F(StudioDelivery, EveryFormatIsWrittenAsAskedAndSplitsAtMarkers) {
  AppHarness app;
  const auto r = run(app, {"import_tones", "delivery_exports"}, 240s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r, "r.defaultName"), "\"Kapitel Eins\"");
  // New markers show their default names; one is named in its field, the one
  // nearest the cursor after F2.
  EXPECT_EQ(field(app, r, "r.unnamed.summary + ' ' + r.unnamed.rows.join()"),
            "\"Marken (2) 0:01.000||Marke 1,0:02.000||Marke 2\"")
      << r.json;
  EXPECT_EQ(field(app, r, "r.named.focusedAt + ' ' + r.named.keptFocus"), "\"0:02.000 true\"");
  EXPECT_EQ(field(app, r, "r.named.markers.join()"), "\"48000:Teil 1/2: Über,96000:Schluss\"");
  EXPECT_EQ(field(app, r, "r.named.rows.join()"),
            "\"0:01.000|Teil 1/2: Über|Marke 1,0:02.000|Schluss|Marke 2\"");
  const auto folder = musicDir() / "Sorvel Voiceover";
  // The page's answer and the file in the folder, per export.
  const auto check = [&](const std::string& key, const std::string& file,
                         const std::string& expectation) {
    const auto path = folder / file;
    EXPECT_EQ(field(app, r, "r.files." + key + ".path"), "\"" + path.string() + "\"")
        << key << ": " << field(app, r, "r.files." + key);
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(decodes(path)) << path;
    const auto p = probe(path);
    const auto s = "(() => { const p = " + p +
                   "; const s = p.streams[0]; const t = { ...p.format.tags, ...s.tags }; return " +
                   expectation + "; })()";
    EXPECT_EQ(app.evaluate(s).json, "true") << key << ": " << p;
  };
  // WAV at the take's rate: 24 bit, bext with the studio's loudness, markers as chapters.
  check("wav", "Lieferung WAV.wav",
        "s.codec_name === 'pcm_s24le' && s.sample_rate === '48000' && s.channels === 2 &&"
        " Number(s.duration_ts) === 144000 && t.encoded_by === 'Sorvel Voiceover' &&"
        " t.comment === 'Lieferung WAV' && /^\\d{4}-\\d\\d-\\d\\d$/.test(t.date) &&"
        " p.chapters.map((c) => c.start + ':' + c.tags.title).join() === '48000:Teil 1/2: "
        "Über,96000:Schluss'");
  check("wav44", "Lieferung WAV 44.wav",
        "s.codec_name === 'pcm_s16le' && s.sample_rate === '44100' && Number(s.duration_ts) === "
        "132300 && p.chapters.map((c) => c.start + ':' + c.tags.title).join() === '44100:Teil 1/2: "
        "Über,88200:Schluss'");
  // MP3 for the audiobook: 192 kbit/s CBR, 44.1 kHz, stereo as the take; duration
  // from the Info frame, longer than the take by less than the encoder's delay.
  const std::string tagged =
      " && t.title === 'Lieferung MP3' && t.artist === 'Jana Sprecherin' && t.album === 'Hörbuch"
      " Probe' && t.track === '2' && /^-?\\d+\\.\\d LUFS$/.test(t.LOUDNESS_VALUE) &&"
      " /dBTP$/.test(t.MAX_TRUE_PEAK_LEVEL) && /LU$/.test(t.LOUDNESS_RANGE) &&"
      " /LUFS$/.test(t.MAX_MOMENTARY_LOUDNESS) && /LUFS$/.test(t.MAX_SHORT_TERM_LOUDNESS)";
  check("mp3", "Lieferung MP3.mp3",
        "s.codec_name === 'mp3' && s.sample_rate === '44100' && s.channels === 2 && s.bit_rate === "
        "'192000' && Number(p.format.duration) >= 3 && Number(p.format.duration) < 3 + 2 * 1152 / "
        "44100" +
            tagged);
  check("mp3stereo48", "Lieferung MP3 320.mp3",
        "s.codec_name === 'mp3' && s.sample_rate === '48000' && s.channels === 1 && s.bit_rate === "
        "'320000' && Number(p.format.duration) < 3 + 2 * 1152 / 48000");
  check("flac16", "Lieferung FLAC 16.flac",
        "s.codec_name === 'flac' && s.sample_rate === '44100' && s.bits_per_raw_sample === '16' &&"
        " Number(s.duration_ts) === 132300 && t.TITLE === 'Lieferung FLAC 16' && t.ARTIST === "
        "'Jana Sprecherin' && /LUFS$/.test(t.LOUDNESS_VALUE)");
  check("flac24", "Lieferung FLAC 24.flac",
        "s.codec_name === 'flac' && s.sample_rate === '48000' && s.bits_per_raw_sample === '24' &&"
        " s.channels === 2 && Number(s.duration_ts) === 144000");
  // Opus at 48 kHz; ffprobe's duration includes the encoder's pre-skip. The
  // encoder's rate is variable: on these steady tones it spends about a third
  // more than asked, so the file's overall rate (headers and tags included) is
  // checked within a wide band around the default (64 kbit/s per channel) and
  // a chosen 48 kbit/s, and their ratio (48/128) more closely below.
  check("opus", "Lieferung Opus.opus",
        "s.codec_name === 'opus' && s.channels === 2 && Math.abs(Number(p.format.duration) - 3) < "
        "0.02 && t.TITLE === 'Lieferung Opus' && /dBTP$/.test(t.MAX_TRUE_PEAK_LEVEL) && "
        "Number(p.format.bit_rate) > 0.8 * 128000 && Number(p.format.bit_rate) < 1.5 * 128000");
  check("opus48", "Lieferung Opus 48.opus",
        "s.codec_name === 'opus' && s.channels === 2 && Number(p.format.bit_rate) > 0.8 * 48000 && "
        "Number(p.format.bit_rate) < 1.5 * 48000");
  const auto opusRate = [&](const std::string& file) {
    return app.evaluate("Number((" + probe(folder / file) + ").format.bit_rate)").json;
  };
  const double opusRatio =
      std::stod(opusRate("Lieferung Opus 48.opus")) / std::stod(opusRate("Lieferung Opus.opus"));
  EXPECT_NEAR(opusRatio, 48.0 / 128.0, 0.1);
  EXPECT_EQ(field(app, r, "r.files.opus.note"), "\"48 kHz · Stereo · 128 kbit/s · Ogg Opus\"");
  EXPECT_EQ(field(app, r, "r.files.opus48.note"), "\"48 kHz · Stereo · 48 kbit/s · Ogg Opus\"");
  EXPECT_EQ(field(app, r, "r.opusFieldShown"), "true");
  EXPECT_EQ(field(app, r, "r.files.mp3.button"), "\"Als MP3 sichern\"");
  EXPECT_EQ(field(app, r, "r.files.mp3.note"),
            "\"44,1 kHz (umgerechnet) · Stereo · 192 kbit/s · konstante Bitrate\"");

  // One file per stretch between the markers, each 1 s, named after the marker
  // that opens it; the shell makes the name safe.
  EXPECT_EQ(field(app, r, "r.split.join()"),
            "\"3 Dateien gesichert: Buch.mp3, Buch – Teil 1-2- Über.mp3, Buch – Schluss.mp3\"")
      << r.json;
  int track = 1;
  for (const char* name : {"Buch.mp3", "Buch – Teil 1-2- Über.mp3", "Buch – Schluss.mp3"}) {
    const auto path = folder / name;
    ASSERT_TRUE(fs::exists(path)) << name;
    const auto p = probe(path);
    EXPECT_EQ(app.evaluate("(() => { const p = " + p +
                           "; const d = Number(p.format.duration); return p.streams[0].bit_rate "
                           "=== '192000' && d >= 1 && d < 1 + 2 * 1152 / 44100 && "
                           "p.format.tags.track === '" +
                           std::to_string(track++) + "'; })()")
                  .json,
              "true")
        << name << ": " << p;
  }
  EXPECT_EQ(field(app, r, "JSON.stringify(r.storedMarkers)"),
            "\"[[48000,\\\"Teil 1/2: Über\\\"],[96000,\\\"Schluss\\\"]]\"");
}

// Marker names are kept with the take: after a restart they are back, in the
// list too.
// ffmpeg's decode of a file's first channel as float samples (empty on an error).
std::vector<float> decoded(const fs::path& file) {
  const auto r = runProcess({"ffmpeg", "-v", "error", "-xerror", "-i", file.string(), "-af",
                             "pan=mono|c0=c0", "-f", "f32le", "-"},
                            60s);
  std::vector<float> out;
  if (!r.exited || r.exitStatus != 0 || !r.standardError.empty()) return out;
  out.resize(r.standardOutput.size() / sizeof(float));
  std::memcpy(out.data(), r.standardOutput.data(), out.size() * sizeof(float));
  return out;
}

// What is left of each 10 ms of `samples` once the best-fitting 440 Hz sine
// (any level and phase) is taken out, in dB: the codec's noise, and any
// click or step.
std::vector<double> residuals(const std::vector<float>& samples, int rate) {
  const size_t per = rate / 100;
  std::vector<double> out;
  for (size_t at = 0; at + per <= samples.size(); at += per) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = at; i < at + per; i++) {
      const double w = 2 * M_PI * 440.0 * static_cast<double>(i) / rate;
      const double s = std::sin(w), c = std::cos(w);
      ss += s * s;
      sc += s * c;
      cc += c * c;
      xs += samples[i] * s;
      xc += samples[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double sum = 0;
    for (size_t i = at; i < at + per; i++) {
      const double w = 2 * M_PI * 440.0 * static_cast<double>(i) / rate;
      const double e = samples[i] - a * std::sin(w) - b * std::cos(w);
      sum += e * e;
    }
    out.push_back(10 * std::log10(sum / per + 1e-20));
  }
  return out;
}

// MP3 and Opus made by encoders side by side, one per stretch of the take:
// the joined files are whole and right, and across each seam the decoded
// tone is as close to the ideal one as anywhere else in the file. An export
// stopped midway leaves no file.
TEST_F(StudioDelivery, FilesJoinedFromStretchesDecodeWithoutAGlitchAtTheirSeams) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto r = app.callAsync(scenario({"import_tones", "delivery_seams"}), 240s);
  ASSERT_TRUE(r.ok) << r.error;
  const auto folder = musicDir() / "Sorvel Voiceover";
  EXPECT_EQ(field(app, r, "r.stopped"), "\"AbortError\"");
  EXPECT_FALSE(fs::exists(folder / "Abgebrochen.mp3"));
  struct Case {
    const char* key;
    const char* file;
    int rate;
    const char* expectation;
  };
  for (const Case& c : {
           // The Info frame's count: longer than the take by less than the encoder's delay.
           Case{"mp3", "Naht.mp3", 44100,
                "s.codec_name === 'mp3' && s.sample_rate === '44100' && s.channels === 1 && "
                "s.bit_rate === '192000' && Number(p.format.duration) >= 30 && "
                "Number(p.format.duration) < 30 + 2 * 1152 / 44100 && t.title === 'Naht' && "
                "t.artist === 'Jana Sprecherin'"},
           // ffprobe's count includes the pre-skip; the variable rate stays near the 64 kbit/s
           // asked.
           Case{
               "opus", "Naht.opus", 48000,
               "s.codec_name === 'opus' && s.sample_rate === '48000' && s.channels === 1 && "
               "Number(s.duration_ts) === 1440000 + Number(s.initial_padding || 312) && "
               "Number(p.format.bit_rate) > 0.8 * 64000 && Number(p.format.bit_rate) < 1.5 * 64000 "
               "&& t.TITLE === 'Naht' && t.ARTIST === 'Jana Sprecherin'"},
       }) {
    const std::string key = c.key;
    const auto path = folder / c.file;
    ASSERT_TRUE(fs::exists(path)) << path;
    const auto seams = field(app, r, "r." + key + ".seams.join()");
    EXPECT_NE(seams, "\"\"") << key << ": no seams in " << r.json;
    const auto p = probe(path);
    EXPECT_EQ(app.evaluate("(() => { const p = " + p +
                           "; const s = p.streams[0]; const t = { ...p.format.tags, ...s.tags }; "
                           "return " +
                           c.expectation + "; })()")
                  .json,
              "true")
        << key << ": " << p;
    const auto samples = decoded(path);
    ASSERT_FALSE(samples.empty()) << key << " does not decode";
    const size_t frames = std::stoul(field(app, r, "r." + key + ".frames"));
    // Opus decodes to exactly the take (its pre-skip dropped); MP3 starts
    // after the encoder's and the decoder's delay.
    const size_t delay = key == "mp3" ? 1105 : 0;
    if (key == "opus") {
      EXPECT_EQ(samples.size(), frames);
    }
    const auto errors = residuals(samples, c.rate);
    ASSERT_GT(errors.size(), 2900u) << key;
    // Away from the file's ends, the error's spread over the whole file...
    std::vector<double> inner(errors.begin() + 20, errors.end() - 20);
    std::sort(inner.begin(), inner.end());
    const double typical = inner[inner.size() * 99 / 100];
    // ...and its worst around each seam (±50 ms): a glitch would stand out by far.
    std::string at = seams.substr(1, seams.size() - 2);
    for (size_t from = 0; from < at.size();) {
      const size_t comma = std::min(at.find(',', from), at.size());
      const size_t seam = std::stoul(at.substr(from, comma - from));
      from = comma + 1;
      const size_t k = (seam + delay) / (c.rate / 100);
      ASSERT_LT(k + 5, errors.size());
      const double worst = *std::max_element(errors.begin() + k - 5, errors.begin() + k + 5);
      EXPECT_LT(worst, typical + 3)
          << key << " seam at " << seam << ": " << worst << " dB, " << typical << " dB elsewhere";
    }
  }
}

TEST_F(StudioDelivery, MarkerNamesSurviveARestart) {
  {
    AppHarness app;
    const auto r = run(app, {"import_tones", "marks_named"}, 120s);
    ASSERT_TRUE(r.ok) << r.error;
    // Named; moved by a deletion before it; back with its undo; the rename
    // undone on its own, then redone.
    EXPECT_EQ(field(app, r, "r.steps.join(' | ')"),
              "\"24000:,48000:Zweites „Kapitel“,96000: | 12000:,36000:Zweites „Kapitel“,84000: | "
              "24000:,48000:Zweites „Kapitel“,96000: | 24000:,48000:,96000: | "
              "24000:,48000:Zweites „Kapitel“,96000:\"")
        << r.json;
    EXPECT_EQ(field(app, r, "r.listed"), "\",Zweites „Kapitel“,\"");
    EXPECT_EQ(field(app, r, "JSON.stringify(r.stored)"),
              "\"[24000,[48000,\\\"Zweites „Kapitel“\\\"],96000]\"");
  }
  // In the smallest window the list still fits.
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  gtk_window_set_default_size(app.window(), 720, 540);
  ASSERT_TRUE(
      runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) == 720; }, 10s));
  const auto r = app.callAsync(scenario({"import_tones", "marks_after_restart"}), 120s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r, "r.inside && r.width <= 720"), "true") << r.json;
  EXPECT_TRUE(app.screenshot("marks-720x540").has_value());
  EXPECT_EQ(field(app, r, "r.markers.join()"), "\"24000:,48000:Zweites „Kapitel“,96000:\"")
      << r.json;
  EXPECT_EQ(field(app, r, "r.rows.join() + ' ' + r.summary"),
            "\"Marke 1,Zweites „Kapitel“,Marke 3 Marken (3)\"");
}

TEST_F(StudioDelivery, AudiobookCheckShowsEachRequirementAndPreparesAsOneUndoableEdit) {
  AppHarness app;
  const auto r = run(app, {"import_tones", "audiobook_check"}, 180s);
  ASSERT_TRUE(r.ok) << r.error;
  // Too quiet, too little room tone at the head, 48 kHz: the rest passes.
  EXPECT_EQ(
      field(
          app, r,
          "r.before.filter((l) => l.split('|')[1] === 'false').map((l) => l.split('|')[0]).join()"),
      "\"rms,head\"")
      << r.json;
  EXPECT_EQ(
      field(app, r, "r.before.find((l) => l.startsWith('rms|')).split('|').slice(2).join('|')"),
      "\"RMS|−31,4 dB|zwischen −23 und −18 dB|8,4 dB zu leise\"")
      << r.json;
  EXPECT_EQ(field(app, r, "r.before.find((l) => l.startsWith('rate|')).split('|').pop()"),
            "\"wird beim Export umgerechnet\"");
  // The sample peak is the tone's (0.0447 plus faint noise), read from the
  // loudness the take keeps; the preparation's gain raises it as it raises the
  // RMS (the room tone it adds lowers the RMS a little).
  const std::string level =
      "((lines, id) => parseFloat(lines.find((l) => l.startsWith(id + '|')).split('|')[3]"
      ".replace('−', '-').replace(',', '.')))";
  EXPECT_EQ(field(app, r, level + "(r.before, 'samplePeak')"), "-26.9") << r.json;
  EXPECT_EQ(field(app, r,
                  "Math.abs(" + level + "(r.after, 'samplePeak') - " + level +
                      "(r.before, 'samplePeak') - (" + level + "(r.after, 'rms') - " + level +
                      "(r.before, 'rms'))) < 0.6"),
            "true")
      << r.json;
  EXPECT_EQ(field(app, r, "r.summaryBefore"), "\"2 von 9 Anforderungen nicht erfüllt.\"");
  // Prepared: everything passes; one edit, undone in one step.
  EXPECT_EQ(field(app, r, "r.summaryAfter"), "\"Alle Anforderungen erfüllt.\"") << r.json;
  EXPECT_EQ(field(app, r, "r.told.join()"),
            "\"Für Hörbuch vorbereitet: alle Anforderungen erfüllt.\"");
  EXPECT_EQ(field(app, r, "r.undoLabel"), "\"Widerrufen: Für Hörbuch vorbereiten\"");
  EXPECT_EQ(field(app, r, "r.undone"), "true");
  ASSERT_TRUE(app.evaluate("document.getElementById('audiobook-check').click(), true").ok);
  EXPECT_TRUE(app.screenshot("audiobook-check").has_value());
}

}  // namespace
}  // namespace sorvel::test
