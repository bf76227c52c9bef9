// Edits are kept whole across a kill: the process is killed while it edits a
// take, and the next start finds the take as one of the states the edits went
// through, with its audio complete and no stray blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// The child run of the kill test writes how far it got here.
constexpr const char* kStatusVariable = "SORVEL_TEST_EDITING_STATUS";

class StudioEdits : public StudioFixture {};

// The samples of the 16-bit mono WAV a scenario saved (its `r.saved.path`),
// or why there are none.
struct SavedPcm16 {
  std::vector<double> samples;
  std::string error;
};
SavedPcm16 readSavedPcm16(AppHarness& app, const ScriptResult& result) {
  std::string path = field(app, result, "r.saved.path");
  if (path.size() < 3) return {{}, "nothing saved"};
  path = path.substr(1, path.size() - 2);
  const auto bytes = readFile(path);
  if (!bytes) return {{}, "unreadable: " + path};
  const auto& b = *bytes;
  auto u16 = [&](std::size_t o) {
    return std::uint16_t(std::uint8_t(b[o]) | std::uint8_t(b[o + 1]) << 8);
  };
  auto u32 = [&](std::size_t o) { return std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16; };
  if (b.size() < 12) return {{}, "too short"};
  std::size_t data = 0, dataBytes = 0;
  std::uint16_t channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= b.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1)) {
    if (!b.compare(at, 4, "fmt ")) {
      channels = u16(at + 10);
      bits = u16(at + 22);
    } else if (!b.compare(at, 4, "data")) {
      data = at + 8;
      dataBytes = std::min<std::size_t>(u32(at + 4), b.size() - data);
    }
  }
  if (channels != 1 || bits != 16) {
    return {{}, std::to_string(channels) + " channels, " + std::to_string(bits) + " bits"};
  }
  SavedPcm16 out;
  for (std::size_t i = 0; i + 1 < dataBytes; i += 2) {
    out.samples.push_back(std::int16_t(u16(data + i)) / 32768.0);
  }
  return out;
}

// Off from the ideal by more than 16-bit rounding.
constexpr double kPcm16Tolerance = 1.5 / 32768;

// Runs only as the child of the kill test: edits until it is killed.
TEST_F(StudioEdits, DISABLED_EditsUntilKilled) {
  const char* status = std::getenv(kStatusVariable);
  ASSERT_NE(status, nullptr);
  AppHarness app(HarnessOptions{.applicationId = "de.sorvel.Voiceover.Tests.KilledEditing"});
  const auto result = run(app, "edit_until_killed");
  ASSERT_TRUE(result.ok) << result.error;
  writeFile(std::string(status) + ".part", result.json);
  fs::rename(std::string(status) + ".part", status);
  runFor(120s);
}

TEST_F(StudioEdits, TakeKilledMidEditIsStoredAsOneOfItsStates) {
  const fs::path status = homeDir() / "editing-status.json";
  g_setenv(kStatusVariable, status.c_str(), TRUE);
  {
    ChildApp child(
        {"--gtest_filter=StudioEdits.DISABLED_EditsUntilKilled", "--gtest_also_run_disabled_tests"},
        fs::read_symlink("/proc/self/exe"));
    ASSERT_TRUE(runUntil([&] { return fs::exists(status) || !child.running(); }, 180s));
    // Killed while its edits still run.
    child.kill();
    ASSERT_TRUE(child.waitForExit(10s).has_value());
    ASSERT_TRUE(readFile(status).has_value()) << "the child did not get to edit";
  }
  runFor(1s);  // the killed run's helper processes notice and go

  AppHarness app;
  const auto result = run(app, "check_after_edit_kill", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  // At least the 15 edits the child saw on disk, at most all it made.
  EXPECT_EQ(field(app, result, "r.state >= 15 && r.state <= 150"), "true") << result.json;
  EXPECT_EQ(field(app, result, "r.samplesMatch"), "true") << result.json;
  // The import's two blocks, and nothing else.
  EXPECT_EQ(field(app, result, "r.streams === 1 && r.blocks === 2"), "true") << result.json;
  EXPECT_EQ(field(app, result, "r.toasts.length"), "0") << result.json;
}

// A flub deleted from a tone by key leaves no click in the saved file: the
// splice is crossfaded as the take is read, so the largest step from one
// sample to the next stays near a clean tone's (about 0.02).
TEST_F(StudioEdits, DeletedFlubIsCrossfadedInTheSavedFile) {
  AppHarness app;
  const auto result = run(app, "delete_flub_crossfaded", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.fade"), "5") << result.json;
  // Without the crossfade the cut would step by far more.
  EXPECT_EQ(field(app, result, "r.hardStep > 0.2"), "true") << result.json;
  const auto saved = readSavedPcm16(app, result);
  ASSERT_TRUE(saved.error.empty()) << saved.error << " " << result.json;
  ASSERT_EQ(std::to_string(saved.samples.size()), field(app, result, "r.frames"));
  const auto sample = [&](std::size_t i) { return saved.samples[i]; };
  const std::size_t cut = std::stoul(field(app, result, "r.cut"));
  double largest = 0;
  for (std::size_t i = cut - 480; i < cut + 480; ++i) {
    largest = std::max(largest, std::abs(sample(i + 1) - sample(i)));
  }
  EXPECT_LE(largest, 0.06) << "the cut steps by " << largest;
  std::cout << "largest step across the cut: " << largest
            << " (hard splice: " << field(app, result, "r.hardStep") << ")\n";
}

// "An Nulldurchgängen schneiden" alone, the crossfade off: both edges of the
// deleted range move to the zero crossings nearest them, so five whole periods
// go and every sample of the saved file is the tone's, unbroken.
TEST_F(StudioEdits, SnappedDeleteLeavesTheSavedToneUnbroken) {
  AppHarness app;
  const auto result = run(app, "snap_delete_saved", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.snap"), "\"true\"");
  const auto saved = readSavedPcm16(app, result);
  ASSERT_TRUE(saved.error.empty()) << saved.error << " " << result.json;
  // 19993..20580 snapped to 19968..20608.
  ASSERT_EQ(saved.samples.size(), 48000u - 640u);
  std::size_t off = 0;
  double worst = 0;
  for (std::size_t i = 0; i < saved.samples.size(); ++i) {
    const double e = std::abs(saved.samples[i] - 0.35 * std::sin(2 * M_PI * double(i) / 128));
    worst = std::max(worst, e);
    if (e > kPcm16Tolerance) ++off;
  }
  EXPECT_EQ(off, 0u) << "largest difference from the tone: " << worst;
}

// "Stille als Raumklang": the silenced range holds the take's own quiet
// stretch, sample for sample, joined by the crossfades; the rest is unchanged.
TEST_F(StudioEdits, RoomToneFillsTheSilenceWithTheTakesQuietStretch) {
  AppHarness app;
  const auto result = run(app, "room_tone_saved", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(field(app, result, "r.toasts.length"), "0") << result.json;
  const auto saved = readSavedPcm16(app, result);
  ASSERT_TRUE(saved.error.empty()) << saved.error << " " << result.json;
  // The take as the scenario made it: tone, 0.6 s of noise from its generator, tone.
  const std::size_t rate = 48000, noiseFrom = rate, noiseTo = rate * 16 / 10;
  std::vector<double> original(rate * 26 / 10);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (i >= noiseFrom && i < noiseTo) {
      seed = seed * 1103515245u + 12345u;
      original[i] = (seed / 4294967296.0 - 0.5) * 0.02;
    } else {
      original[i] = 0.35 * std::sin(2 * M_PI * 440 * double(i) / double(rate));
    }
  }
  ASSERT_EQ(saved.samples.size(), original.size());
  const std::size_t from = rate * 3 / 10, to = rate * 6 / 10;
  const std::size_t half = std::stoul(field(app, result, "r.fade")) * rate / 2000;
  const auto same = [&](std::size_t i, std::size_t j) {
    return std::abs(saved.samples[i] - original[j]) <= kPcm16Tolerance;
  };
  std::size_t changed = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if ((i + half < from || i >= to + half) && !same(i, i)) ++changed;
  }
  EXPECT_EQ(changed, 0u) << "samples changed outside the silenced range";
  // Inside, past the crossfades: one stretch of the noise, copied.
  const std::size_t a = from + half, b = to - half;
  std::size_t at = noiseFrom;
  while (at + (b - a) <= noiseTo &&
         !std::all_of(saved.samples.begin() + long(a), saved.samples.begin() + long(a) + 64,
                      [&, k = std::size_t(0)](double) mutable {
                        const bool s = same(a + k, at + k);
                        ++k;
                        return s;
                      })) {
    ++at;
  }
  ASSERT_LE(at + (b - a), noiseTo) << "the silenced range holds no stretch of the room";
  std::size_t strays = 0;
  for (std::size_t k = 0; a + k < b; ++k) {
    if (!same(a + k, at + k)) ++strays;
  }
  EXPECT_EQ(strays, 0u) << "the fill leaves the room's stretch at " << at;
}

// A new crossfade length shows at once, with no edit after it: the waveform
// is drawn anew (the faded-out handle after a cut into silence grows and
// goes with the length) and the loudness is measured again (a hard splice
// at a crest raises the true peak).
TEST_F(StudioEdits, ChangedCrossfadeRedrawsAndMeasuresAtOnce) {
  AppHarness app;
  const auto result = run(app, "splice_fade_change", 60s);
  ASSERT_TRUE(result.ok) << result.error;
  const std::string at = "r.steps.find((s) => s.fade === ";
  for (const char* fade : {"'5')", "'0')", "'50')"}) {
    EXPECT_EQ(field(app, result, at + fade + ".settled"), "true") << fade << " " << result.json;
  }
  EXPECT_EQ(field(app, result, "r.steps.slice(1).every((s) => s.redrawn)"), "true") << result.json;
  EXPECT_EQ(field(app, result, at + "'0').afterCut === 0 && " + at + "'50').afterCut > 0.05"),
            "true")
      << result.json;
  EXPECT_EQ(field(app, result, at + "'0').truePeak !== " + at + "'50').truePeak"), "true")
      << result.json;
  std::cout << "true peak at 5 / 0 / 50 ms: "
            << field(app, result, "r.steps.slice(0, 3).map((s) => s.truePeak).join(' / ')") << "\n";
}

}  // namespace
}  // namespace sorvel::test