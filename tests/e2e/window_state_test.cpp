#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

// Needs the fixture's window manager: without one a window never maximizes.
class WindowState : public ShellWindow {};

TEST_F(WindowState, AMaximizedWindowComesBackMaximizedOverItsEarlierSize) {
  const std::string page = "<!doctype html><p>Fenster</p>";
  open(page);
  gtk_window_set_default_size(window_, 1100, 700);
  ASSERT_TRUE(runUntil([this] { return gtk_widget_get_width(GTK_WIDGET(web_)) == 1100; }, 10s));
  gtk_window_maximize(window_);
  ASSERT_TRUE(runUntil([this] { return gtk_window_is_maximized(window_) != FALSE; }, 10s));
  close();

  const std::string stored = readFile(settingsPath()).value_or("");
  EXPECT_NE(stored.find("maximized=true"), std::string::npos) << stored;

  open(page);
  EXPECT_TRUE(runUntil([this] { return gtk_window_is_maximized(window_) != FALSE; }, 10s));
  gtk_window_unmaximize(window_);
  EXPECT_TRUE(runUntil([this] { return gtk_widget_get_width(GTK_WIDGET(web_)) == 1100; }, 10s))
      << gtk_widget_get_width(GTK_WIDGET(web_));
}

bool minimized(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

TEST_F(WindowState, ActivationBringsAMinimizedWindowBackToTheFront) {
  open("<!doctype html><p>Fenster</p>");
  gtk_window_minimize(window_);
  ASSERT_TRUE(runUntil([this] { return minimized(window_); }, 10s));
  // What a second start or the desktop's launcher does to the running app.
  g_application_activate(G_APPLICATION(app_));
  EXPECT_TRUE(
      runUntil([this] { return !minimized(window_) && gtk_window_is_active(window_); }, 10s));
}

// "WIDTHxHEIGHT" of an X window, as the display has it.
std::string geometry(const std::string& windowId) {
  const ProcessResult result = runProcess({"xdotool", "getwindowgeometry", windowId});
  const std::string& out = result.standardOutput;
  const auto at = out.find("Geometry: ");
  if (result.exitStatus != 0 || at == std::string::npos) return {};
  return out.substr(at + 10, out.find('\n', at) - at - 10);
}

std::optional<std::string> visibleMainWindow() {
  std::vector<std::string> ids;
  if (!runUntil([&] { return !(ids = findWindows("Sorvel Voiceover", true)).empty(); }, 30s)) {
    return std::nullopt;
  }
  return ids.front();
}

// The real executable, killed without warning after a resize: the new size was
// stored when it changed, not only on close, so the next start has it.
TEST(WindowStateOnChange, AResizeSurvivesAKill) {
  const std::string resized = "1111x707";
  {
    ChildApp app;
    const auto window = visibleMainWindow();
    ASSERT_TRUE(window);
    ASSERT_NE(geometry(*window), resized);
    ASSERT_EQ(runProcess({"xdotool", "windowsize", *window, "1111", "707"}).exitStatus, 0);
    ASSERT_TRUE(runUntil([&] { return geometry(*window) == resized; })) << geometry(*window);
    // Written once the resize settles; nothing else tells the app to store it.
    ASSERT_TRUE(runUntil(
        [] {
          const auto stored = readFile(settingsPath()).value_or("");
          return stored.find("width=1111") != std::string::npos &&
                 stored.find("height=707") != std::string::npos;
        },
        10s))
        << readFile(settingsPath()).value_or("(no settings file)");
    app.kill();
    ASSERT_TRUE(app.waitForExit());
  }
  ChildApp again;
  const auto window = visibleMainWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(geometry(*window), resized);
}

}  // namespace
}  // namespace sorvel::test
