#include <gtest/gtest.h>
#include <sched.h>

#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

// Posts one message from the page and reports how its promise settled.
ScriptResult post(AppHarness& app, const std::string& message) {
  return app.callAsync("return await window.webkit.messageHandlers.sorvel.postMessage(" + message +
                       ");");
}

class BridgeGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record has to exist before the harness, because the lambda copies this shared pointer.
    // Test and services then work on one object, whichever of them lets go first.
    record_ = std::make_shared<BridgeRecord>();
    app_.emplace(HarnessOptions{.services = [r = record_] { return makeRecordingServices(r); }});
    ASSERT_TRUE(app_->waitForPageLoad());
  }
  std::shared_ptr<BridgeRecord> record_;
  std::optional<AppHarness> app_;
};

TEST_F(BridgeGlue, RejectionsCarryTheBridgeText) {
  // Each entry is JavaScript source pasted into the call, so null, undefined and 42 arrive as real
  // values, not as text. "Save" differs from the real command only in case, and "\"save\"" is the
  // right word without its object.
  for (const char* message : {R"({"cmd": "Save"})", "[1, 2, 3]", "null", "\"save\"", "42",
                              "undefined", R"({"cmd": 7})"}) {
    const ScriptResult r = post(*app_, message);
    EXPECT_FALSE(r.ok) << message;
    EXPECT_NE(r.error.find("Unbekannter Befehl"), std::string::npos) << message << ": " << r.error;
  }
}

TEST_F(BridgeGlue, PageValuesArriveWithTheirKindsAndRepliesResolve) {
  // The nested "extra" field belongs to no command; it checks that an unknown value does not spoil
  // the fields beside it.
  const ScriptResult r = post(
      *app_,
      R"({cmd: "finalcut", path: "/tmp/t.wav", name: "Täke \"1\"", dur: 2.5, ch: 2, rate: 44100,
                 extra: {nested: [1, null, true]}})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.json, "true");
  ASSERT_EQ(record_->finalCutRequests.size(), 1u);
  const auto& request = record_->finalCutRequests.front();
  EXPECT_EQ(request.path, "/tmp/t.wav");
  EXPECT_EQ(request.name, "Täke \"1\"");
  EXPECT_EQ(request.duration, 2.5);
  EXPECT_EQ(request.channels, 2);
  EXPECT_EQ(request.rate, 44100.0);

  EXPECT_EQ(post(*app_, R"({cmd: "notify", title: "T", body: "B"})").json, "true");
  ASSERT_EQ(record_->notifications.size(), 1u);
  EXPECT_EQ(record_->notifications.front(), std::make_pair(std::string("T"), std::string("B")));
  // "open" answers at once; only a well-formed address reaches the desktop.
  EXPECT_EQ(post(*app_, R"({cmd: "open", url: "https://example.org/a b"})").json, "true");
  EXPECT_EQ(post(*app_, R"({cmd: "open", url: "https://example.org/seite"})").json, "true");
  // Both replies were "true", so only the record can show that the address with a space was
  // dropped.
  EXPECT_EQ(record_->openedAddresses, std::vector<std::string>{"https://example.org/seite"});
}

TEST_F(BridgeGlue, ALaterErrorAnswerRejectsOnceWithItsText) {
  // Set after the app has started, this still takes effect because the services share the record.
  record_->finalCutAnswer = [](const bridge::FinalCutRequest&) {
    return bridge::Reply::error("Final Cut Pro ist nicht installiert");
  };
  const ScriptResult r = post(*app_, R"({cmd: "finalcut", path: "/tmp/t.wav"})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Final Cut Pro ist nicht installiert"), std::string::npos) << r.error;
  // Defaults for what the page left out.
  ASSERT_EQ(record_->finalCutRequests.size(), 1u);
  EXPECT_EQ(record_->finalCutRequests.front().name, "Voiceover");
  EXPECT_EQ(record_->finalCutRequests.front().rate, 48000.0);
}

TEST_F(BridgeGlue, ASaveLandsInTheVoiceOverFolderWithTheDecodedBytes) {
  // "AAEC/w==" is the bytes 00 01 02 ff.
  const ScriptResult r = post(*app_, R"({cmd: "save", name: "take.wav", b64: "AAEC/w=="})");
  ASSERT_TRUE(r.ok) << r.error;
  const auto file = musicDir() / "Sorvel Voiceover" / "take.wav";
  EXPECT_EQ(jsonStringValue(r.json), file.string());
  // The length 4 is needed: without it the string would end at the leading zero byte and be empty.
  EXPECT_EQ(readFile(file), std::string("\x00\x01\x02\xff", 4));
}

// The page sizes its workers by the processors the app may run on, which the
// engine's navigator.hardwareConcurrency ignores: started pinned to fewer
// processors than the machine has, the page sees that many, and cannot
// change the value.
TEST(PageProcessors, ThePageGetsTheAppsAffinityNotTheMachinesCount) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &before)) continue;
    CPU_SET(cpu, &pinned);
    ++kept;
  }
  const int expected = CPU_COUNT(&pinned);
  // The engine starts its web process from this thread, which hands it this
  // affinity as taskset would.
  ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
  ScriptResult r;
  {
    AppHarness app;
    const bool loaded = app.waitForPageLoad();
    if (loaded) {
      r = app.callAsync(
          "const { processorCount } = await import(new URL('js/platform/cores.js', "
          "document.baseURI));\n"
          "try { globalThis.sorvelProcessors = 64; } catch {}\n"
          "return [globalThis.sorvelProcessors, processorCount(), "
          "navigator.hardwareConcurrency].join(' ');");
    }
    sched_setaffinity(0, sizeof before, &before);
    ASSERT_TRUE(loaded);
  }
  ASSERT_TRUE(r.ok) << r.error;
  const std::string same = std::to_string(expected);
  EXPECT_EQ(r.text.substr(0, r.text.rfind(' ')), same + " " + same) << r.text;
  if (CPU_COUNT(&before) > expected) {
    // The engine's own count is the machine's: what the app's value is for.
    EXPECT_NE(r.text.substr(r.text.rfind(' ') + 1), same) << r.text;
  }
}

}  // namespace
}  // namespace sorvel::test
