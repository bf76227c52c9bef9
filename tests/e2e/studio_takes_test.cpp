// Long takes in the studio page: WAV imports keep their own rate and bit depth
// and stream with a progress bar that can be cancelled, compressed imports keep
// their rate (and FLAC its bit depth and samples), takes play from their
// stored WAV a piece at a time, and takes kept by the first storage
// format are converted on start without losing a sample.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"
#include "support/gobject_ptr.hpp"
#include "support/run_process.hpp"
#include "support/temp_folder.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

class StudioTakes : public StudioFixture {};

TEST_F(StudioTakes, ImportedWavKeepsItsRateBitDepthAndBytes) {
  AppHarness app;
  const auto result = run(app, "import_native_wav", 120s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.progressSeen && r.hidden"), "true") << result.json;
  EXPECT_EQ(field(app, result, "r.metas.join('|')"),
            "\"00:40.0 · 96 kHz · 24 Bit · Stereo|00:01.0 · 44,1 kHz · 32 Bit Float · Mono\"")
      << result.json;
  EXPECT_EQ(
      field(app, result,
            "JSON.stringify(r.stored.map((s) => [s.name, s.rate, s.bits, s.float, s.channels,"
            " s.frames, s.sameBytes]))"),
      R"("[[\"Studio 96k\",96000,24,false,2,3840000,true],[\"Float\",44100,32,true,1,44100,true]]")")
      << result.json;
}

// A compressed file is decoded at the rate its header declares, not at the
// engine's; a lossless FLAC is stored at its bit depth with exactly the samples
// ffmpeg decodes it to. A mono MP3, M4A and Opus (streamed as they are read)
// hold ffmpeg's samples: the MP3 and the Opus its length, the M4A its edit
// list's, which ffmpeg decodes on into the last frame's padding. The Opus
// decoder here is not ffmpeg's, so its samples differ by up to 1e-4.
TEST_F(StudioTakes, CompressedImportsKeepTheirRateAndFlacItsBitDepthAndSamples) {
  struct Case {
    std::string name, type, source;
    std::vector<std::string> codec;
    const char* pcm;  // the raw format the file decodes to, nullptr for a lossy one
  };
  const std::vector<Case> cases = {
      {"Sprecherin 96k.flac",
       "audio/flac",
       "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=96000:d=1",
       {"-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"},
       "s24le"},
      {"Sprecher 16.flac",
       "audio/flac",
       "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=1",
       {"-c:a", "flac", "-sample_fmt", "s16"},
       "s16le"},
      {"Atmo.mp3",
       "audio/mpeg",
       "aevalsrc=0.5*sin(2*PI*440*t):s=22050:d=1",
       {"-c:a", "libmp3lame"},
       nullptr},
      // Opus decodes at 48 kHz whatever rate it was made from.
      {"Notiz.opus",
       "audio/ogg",
       "aevalsrc=0.5*sin(2*PI*440*t):s=24000:d=1",
       {"-c:a", "libopus"},
       nullptr},
      // Vorbis is decoded by libvorbis in the import worker.
      {"Chor.ogg",
       "audio/ogg",
       "aevalsrc=0.5*sin(2*PI*440*t):s=32000:d=1",
       {"-c:a", "libvorbis"},
       nullptr},
      // AAC in MP4 with its index at the end, as phones write it.
      {"Interview.m4a",
       "audio/mp4",
       "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=1",
       {"-c:a", "aac"},
       nullptr},
  };
  TempFolder folder;
  const auto base64 = [](const std::string& bytes) {
    return std::string(
        GCharPtr(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()))
            .get());
  };
  std::string files = "const FILES = [";
  for (const auto& c : cases) {
    const auto path = (folder / c.name).string();
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", c.source};
    encode.insert(encode.end(), c.codec.begin(), c.codec.end());
    encode.insert(encode.end(), {"-y", path});
    const auto made = runProcess(encode, 60s);
    ASSERT_EQ(made.exitStatus, 0) << c.name << ": " << made.standardError;
    std::string pcm = "null";
    std::string decodedFloats = "null";
    if (!c.pcm) {
      const auto decoded =
          runProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"}, 60s);
      ASSERT_EQ(decoded.exitStatus, 0) << decoded.standardError;
      decodedFloats = "'" + base64(decoded.standardOutput) + "'";
    }
    if (c.pcm) {
      const auto decoded = runProcess({"ffmpeg", "-v", "error", "-i", path, "-f", c.pcm, "-c:a",
                                       std::string("pcm_") + c.pcm, "-"},
                                      60s);
      ASSERT_EQ(decoded.exitStatus, 0) << decoded.standardError;
      pcm = "'" + base64(decoded.standardOutput) + "'";
    }
    const auto bytes = readFile(path);
    ASSERT_TRUE(bytes.has_value());
    files += "{ name: '" + c.name + "', type: '" + c.type + "', data: '" + base64(*bytes) +
             "', pcm: " + pcm + ", decoded: " + decodedFloats + " },";
  }
  files += "];\n";

  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto r = app.callAsync(files + scenario("import_compressed"), 120s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r, "r.metas['Sprecherin 96k']"), "\"00:01.0 · 96 kHz · 24 Bit · Stereo\"")
      << r.json;
  EXPECT_EQ(field(app, r, "r.metas['Sprecher 16']"), "\"00:01.0 · 44,1 kHz · 16 Bit · Mono\"")
      << r.json;
  // An MP3 has no bit depth of its own; the encoder's delay and padding are trimmed.
  EXPECT_EQ(field(app, r, "r.metas['Atmo']"), "\"00:01.0 · 22,05 kHz · Mono\"") << r.json;
  EXPECT_EQ(field(app, r, "r.metas['Interview']"), "\"00:01.0 · 44,1 kHz · Mono\"") << r.json;
  EXPECT_EQ(field(app, r, "r.metas['Notiz']"), "\"00:01.0 · 48 kHz · Mono\"") << r.json;
  EXPECT_EQ(field(app, r, "r.metas['Chor']"), "\"00:01.0 · 32 kHz · Mono\"") << r.json;
  EXPECT_EQ(field(app, r,
                  "JSON.stringify([r.stored['Sprecherin 96k'], r.stored['Sprecher 16'],"
                  " r.stored['Atmo']].map((s) => [s.bits, s.float, s.samePcm]))"),
            R"("[[24,false,true],[16,false,true],[32,true,false]]")")
      << r.json;
  EXPECT_EQ(
      field(app, r,
            "JSON.stringify(['Atmo', 'Interview', 'Notiz'].map((n) => [r.stored[n].frames,"
            " r.stored[n].ffmpegFrames, r.stored[n].largest < (n === 'Notiz' ? 1e-4 : 1e-6)]))"),
      R"("[[22050,22050,true],[44100,45056,true],[48000,48000,true]]")")
      << r.json;
}

TEST_F(StudioTakes, ImportCanBeCancelledAndLeavesNoTake) {
  AppHarness app;
  const auto result = run(app, "import_cancel", 120s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.shown"), "true") << result.json;
  EXPECT_EQ(field(app, result, "r.names.length"), "0") << result.json;
  EXPECT_EQ(field(app, result, "r.toasts.join('|')"),
            "\"Import abgebrochen; 1 weitere Datei(en) nicht importiert.\"")
      << result.json;
}

// A long take can be edited and saved before its blocks' loudness statistics
// are there: meanwhile the loudness box shows no numbers, the save waits for
// them (the file carries the loudness), and what shows at the end is the
// saved file's loudness as ffmpeg measures it.
TEST_F(StudioTakes, TakeEditedAndSavedBeforeItsStatisticsGetsTheLoudnessOfItsAudio) {
  AppHarness app;
  const auto result = run(app, "import_before_stats", 180s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.parts > 1 && r.whileHeld.asked > 0"), "true") << result.json;
  EXPECT_EQ(field(app, result,
                  "r.whileHeld.seen.includes('measuring:…') &&"
                  " r.whileHeld.seen.every((s) => !s.startsWith('measured'))"),
            "true")
      << result.json;
  EXPECT_EQ(field(app, result, "r.whileHeld.savedPath"), "\"\"") << result.json;
  EXPECT_EQ(field(app, result, "r.edited"), std::to_string(145 * 48000)) << result.json;
  const std::string path = field(app, result, "r.path");
  ASSERT_GT(path.size(), 2u) << result.json;
  const fs::path file = path.substr(1, path.size() - 2);
  const auto pcm =
      runProcess({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-"}, 60s);
  ASSERT_EQ(pcm.exitStatus, 0) << pcm.standardError;
  EXPECT_EQ(pcm.standardOutput.size() / 4, 145u * 48000u);
  const auto loud = runProcess({"ffmpeg", "-nostats", "-i", file.string(), "-filter_complex",
                                "ebur128=peak=true", "-f", "null", "-"},
                               60s);
  const auto at = loud.standardError.rfind(" I:");
  double integrated = 0;
  ASSERT_NE(at, std::string::npos) << loud.standardError;
  ASSERT_EQ(std::sscanf(loud.standardError.c_str() + at, " I: %lf", &integrated), 1);
  EXPECT_NEAR(std::stod(field(app, result, "r.integrated")), integrated, 0.1) << result.json;
  fs::remove(file);
}

// The take plays from its stored WAV, also after a restart when that WAV comes
// back from the page's storage: all of it, then its selection from where the
// selection starts to where it ends.
TEST_F(StudioTakes, TakePlaysAndSeeksFromItsStoredWav) {
  for (int start = 0; start < 2; ++start) {
    AppHarness app;
    const auto result = run(app, "play_stored");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(field(app, result, "r.runs.every((x) => x.started && x.moved && x.ended)"), "true")
        << "start " << start << ": " << result.json;
    // The 4-second take at 48 kHz: all of it, then the selection from 2 s to 3 s.
    // The first position read is no further on than the output clock moved
    // since the click (10 ms for a render quantum); the selection's start is a
    // pointer position, good to 50 ms.
    EXPECT_EQ(field(app, result,
                    "r.runs[0].first <= r.runs[0].firstAfterFrames + 480 &&"
                    " r.runs[0].last === 192000"),
              "true")
        << result.json;
    EXPECT_EQ(field(app, result,
                    "r.runs[1].first > 93600 &&"
                    " r.runs[1].first - 96000 <= r.runs[1].firstAfterFrames + 2400 &&"
                    " Math.abs(r.runs[1].last - 144000) < 2400"),
              "true")
        << result.json;
    EXPECT_EQ(field(app, result, "r.toasts.some((t) => t.includes('fehlgeschlagen'))"), "false")
        << result.json;
    std::cout << "start and seek times (ms), start " << start << ": "
              << field(app, result, "r.runs.map((x) => Math.round(x.startMs)).join(' / ')") << "\n";
  }
}

// What the player sends out, rendered by the engine: a pure tone comes out as
// the ideal tone, also where a take's rate differs from the output's. A seam
// between pieces or the engine's cruder rate conversion (about -60 dB) fails.
TEST_F(StudioTakes, PlaybackIsTheTakeWithoutSeamsAtEveryOutputRate) {
  AppHarness app;
  const auto result = run(app, "playback_accuracy", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  std::cout << "playback error against the ideal tone: " << result.json << "\n";
  EXPECT_EQ(field(app, result, "r.length === 3 && r.every((x) => x.first > 0)"), "true")
      << result.json;
  // Same rate: the samples themselves. Converted: the resampler's own error.
  EXPECT_EQ(field(app, result,
                  "r.every((x) => x.worstDb < (x.takeRate === x.outRate ? -120 : -95) &&"
                  " x.rmsDb < (x.takeRate === x.outRate ? -130 : -110))"),
            "true")
      << result.json;
}

TEST_F(StudioTakes, TakeOfTheFirstStorageFormatIsConvertedOnStart) {
  const fs::path seedRoot = homeDir() / "seed-web";
  writeFile(seedRoot / "seed.html", "<!doctype html><title>seed</title>");
  {
    AppHarness seed(
        HarnessOptions{.webRoot = seedRoot.string(), .startURL = "sorvel-app://app/seed.html"});
    const auto seeded = run(seed, "seed_old_take", 30s);
    ASSERT_TRUE(seeded.ok) << seeded.error;
  }
  AppHarness app;
  const auto result = run(app, "check_migrated", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.names.join('|')"), "\"Alter Take\"") << result.json;
  EXPECT_EQ(field(app, result, "r.meta"), "\"00:01.0 · 44,1 kHz · 32 Bit Float · Stereo\"");
  EXPECT_EQ(field(app, result, "r.saved"), "\"/tmp/Alter Take.wav\"");
  EXPECT_EQ(field(app, result, "r.oldChannelsGone && r.samplesIntact"), "true") << result.json;
  EXPECT_EQ(field(app, result, "JSON.stringify(r.format)"), R"("[44100,32,true]")");
  EXPECT_EQ(field(app, result, "r.toasts.length"), "0") << result.json;
}

// Takes the previous version stored (one WAV version each), written by the
// studio's own record makers into a store of that version, become pieces
// over blocks on start: every sample, the bit depth and the save survive.
TEST_F(StudioTakes, TakesOfThePreviousFormatBecomePiecesOnStart) {
  const fs::path seedRoot = homeDir() / "seed-web";
  writeFile(seedRoot / "seed.html", "<!doctype html><title>seed</title>");
  fs::copy(sourceDir() / "web" / "sorvel-voiceover" / "js", seedRoot / "js",
           fs::copy_options::recursive);
  {
    AppHarness seed(
        HarnessOptions{.webRoot = seedRoot.string(), .startURL = "sorvel-app://app/seed.html"});
    const auto seeded = run(seed, "seed_wav_take", 30s);
    ASSERT_TRUE(seeded.ok) << seeded.error;
  }
  AppHarness app;
  const auto result = run(app, "check_migrated_wav", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.takes.map((t) => t.name).join('|')"),
            "\"Importierter Take|Aufnahme 1\"")
      << result.json;
  EXPECT_EQ(field(app, result, "r.takes.every((t) => t.intact)"), "true") << result.json;
  EXPECT_EQ(
      field(app, result, "JSON.stringify(r.takes.map((t) => [t.format.bits, t.format.float]))"),
      R"("[[24,false],[32,true]]")")
      << result.json;
  EXPECT_EQ(field(app, result, "r.takes[0].saved"), "\"/tmp/Importierter Take.wav\"");
  EXPECT_EQ(field(app, result, "r.meta"), "\"00:01.0 · 48 kHz · 32 Bit Float · Mono\"");
  EXPECT_EQ(field(app, result, "r.audioLeft === 0 && r.blocks === 2"), "true") << result.json;
  EXPECT_EQ(field(app, result, "r.toasts.length"), "0") << result.json;
}

}  // namespace
}  // namespace sorvel::test
