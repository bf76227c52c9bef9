// Edits are kept whole across a kill: the process is killed while it edits a
// take, and the next start finds the take as one of the states the edits went
// through, with its audio complete and no stray blocks.

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
}  // namespace sorvel::test
