#include <gtest/gtest.h>

#include "app/constants.hpp"
#include "app/window_layout.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

TEST(MainWindow, FirstLaunchShowsTheDarkTitledWindowAtItsInitialSize) {
  AppHarness app;
  ASSERT_NE(app.window(), nullptr);
  ASSERT_TRUE(app.waitForPageLoad());
  EXPECT_STREQ(gtk_window_get_title(app.window()), "Sorvel Voiceover");
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(app.webView())), app::initialContentWidth);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(app.webView())), app::initialContentHeight);
  app.screenshot("page");
  pumpFor(500ms);
  screenScreenshot("window");
}

}  // namespace
}  // namespace sorvel::test
