#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

// Needs the fixture's window manager: without one a window never maximizes.
class WindowState : public ShellWindow {};

TEST_F(WindowState, AMaximizedWindowComesBackMaximizedOverItsEarlierSize) {
  const std::string page = "<!doctype html><p>Fenster</p>";
  open(page);
  gtk_window_set_default_size(window_, 1100, 700);
  ASSERT_TRUE(waitUntil([this] { return gtk_widget_get_width(GTK_WIDGET(web_)) == 1100; }));
  gtk_window_maximize(window_);
  ASSERT_TRUE(waitUntil([this] { return gtk_window_is_maximized(window_) != FALSE; }));
  close();

  std::stringstream stored;
  stored << std::ifstream(settingsPath()).rdbuf();
  EXPECT_NE(stored.str().find("maximized=true"), std::string::npos) << stored.str();

  open(page);
  EXPECT_TRUE(waitUntil([this] { return gtk_window_is_maximized(window_) != FALSE; }));
  gtk_window_unmaximize(window_);
  EXPECT_TRUE(waitUntil([this] { return gtk_widget_get_width(GTK_WIDGET(web_)) == 1100; }))
      << gtk_widget_get_width(GTK_WIDGET(web_));
}

bool minimized(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

TEST_F(WindowState, ActivationBringsAMinimizedWindowBackToTheFront) {
  open("<!doctype html><p>Fenster</p>");
  gtk_window_minimize(window_);
  ASSERT_TRUE(waitUntil([this] { return minimized(window_); }));
  // What a second start or the desktop's launcher does to the running app.
  g_application_activate(G_APPLICATION(app_));
  EXPECT_TRUE(waitUntil([this] { return !minimized(window_) && gtk_window_is_active(window_); }));
}

}  // namespace
}  // namespace sorvel::test
