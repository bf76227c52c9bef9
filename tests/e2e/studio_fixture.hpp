#pragma once

// Shared by the studio page's window tests: the scripted scenarios of
// tests/e2e/studio/, their results read back through the page, and a fixture
// with the engine's fake microphone.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "support/app_harness.hpp"

namespace sorvel::test {

// tests/e2e/studio/prelude.js followed by the named scripts (without ".js"),
// as one async function body for AppHarness::callAsync.
inline std::string scenario(std::initializer_list<std::string> names) {
  const auto dir = sourceDir() / "tests" / "e2e" / "studio";
  const auto prelude = readFile(dir / "prelude.js");
  EXPECT_TRUE(prelude) << "prelude";
  std::string script = prelude.value_or("");
  for (const auto& name : names) {
    const auto body = readFile(dir / (name + ".js"));
    EXPECT_TRUE(body) << name;
    script += "\n" + body.value_or("");
  }
  return script;
}
inline std::string scenario(const std::string& name) { return scenario({name}); }

// Waits for the page to load, then runs the named scenarios as one.
inline ScriptResult run(AppHarness& app, std::initializer_list<std::string> names,
                        std::chrono::milliseconds timeout = 90s) {
  EXPECT_TRUE(app.waitForPageLoad()) << *names.begin();
  return app.callAsync(scenario(names), timeout);
}
inline ScriptResult run(AppHarness& app, const std::string& name,
                        std::chrono::milliseconds timeout = 90s) {
  return run(app, {name}, timeout);
}

// A value of a scenario's JSON result, read back through the page itself so
// the test needs no JSON parser: the expression sees the result as `r`.
inline std::string field(AppHarness& app, const std::string& json, const std::string& expression) {
  const auto value =
      app.evaluate("(() => { const r = " + json + "; return " + expression + "; })()");
  EXPECT_TRUE(value.ok) << value.error;
  return value.json;
}
inline std::string field(AppHarness& app, const ScriptResult& result,
                         const std::string& expression) {
  return field(app, result.json, expression);
}

// The length shown in a scenario's `r.meta` ("00:02.1 · 48 kHz · ..."), in seconds,
// as an expression for field().
inline constexpr const char* kShownSeconds =
    "(([m, s]) => Number(m) * 60 + Number(s))(r.meta.split(' · ')[0].split(':'))";

// A question of the shell's own (a modal message dialog) showing now, or nothing.
inline GtkWindow* shownQuestion() {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto window = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
    if (GTK_IS_MESSAGE_DIALOG(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get()))) {
      return window.get();
    }
  }
  return nullptr;
}

// The engine's fake microphone, allowed as if the user had pressed "Erlauben".
class StudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setMockCaptureDevicesForRun(true);
    setMicrophoneAnswerForRun(true);
  }
  void TearDown() override { setMicrophoneAnswerForRun(std::nullopt); }

  // Options whose bridge records what it asked the desktop for.
  static HarnessOptions recording(std::shared_ptr<BridgeRecord> record) {
    return HarnessOptions{.services = [record] { return makeRecordingServices(record); }};
  }
};

}  // namespace sorvel::test
