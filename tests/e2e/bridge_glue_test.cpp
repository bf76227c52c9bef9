#include <gtest/gtest.h>

#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

// Posts one message from the page and reports how its promise settled.
ScriptResult post(AppHarness& app, const std::string& message) {
  return app.callAsync("return await window.webkit.messageHandlers.sorvel.postMessage(" + message +
                       ");");
}

TEST(BridgeGlue, PageMessagesReachTheBridgeAndRejectionsCarryItsText) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const ScriptResult unknown = post(app, R"({"cmd": "Save"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("Unbekannter Befehl"), std::string::npos) << unknown.error;
  const ScriptResult notDict = post(app, "[1, 2, 3]");
  EXPECT_NE(notDict.error.find("Unbekannter Befehl"), std::string::npos) << notDict.error;
}

}  // namespace
}  // namespace sorvel::test
