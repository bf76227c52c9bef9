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

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// The child run of the kill test writes how far it got here.
constexpr const char* kStatusVariable = "SORVEL_TEST_EDITING_STATUS";

class StudioEdits : public StudioFixture {};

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
  std::string path = field(app, result, "r.saved.path");
  ASSERT_GE(path.size(), 2u) << result.json;
  path = path.substr(1, path.size() - 2);
  const auto bytes = readFile(path);
  ASSERT_TRUE(bytes.has_value()) << path;
  const auto& b = *bytes;
  auto u16 = [&](std::size_t o) {
    return std::uint16_t(std::uint8_t(b[o]) | std::uint8_t(b[o + 1]) << 8);
  };
  auto u32 = [&](std::size_t o) { return std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16; };
  ASSERT_GE(b.size(), 12u);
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
  ASSERT_EQ(channels, 1);
  ASSERT_EQ(bits, 16);
  ASSERT_EQ(std::to_string(dataBytes / 2), field(app, result, "r.frames"));
  const auto sample = [&](std::size_t i) { return std::int16_t(u16(data + 2 * i)) / 32768.0; };
  const std::size_t cut = std::stoul(field(app, result, "r.cut"));
  double largest = 0;
  for (std::size_t i = cut - 480; i < cut + 480; ++i) {
    largest = std::max(largest, std::abs(sample(i + 1) - sample(i)));
  }
  EXPECT_LE(largest, 0.06) << "the cut steps by " << largest;
  std::cout << "largest step across the cut: " << largest
            << " (hard splice: " << field(app, result, "r.hardStep") << ")\n";
}

}  // namespace
}  // namespace sorvel::test
