#pragma once

// A window assembled like the application's (window, overlay, web view, shell),
// on the private test desktop, with a window manager and helpers to drive it.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/app/app_delegate.hpp"
#include "support/app_harness.hpp"
#include "support/gobject_ptr.hpp"
#include "support/main_loop_wait.hpp"

namespace sorvel::test {

// The X window behind a GTK window (kept apart: X11 headers clash with GoogleTest).
unsigned long x11WindowOf(GtkWindow* window);
// Whether a window manager announced itself on the display's root window.
bool windowManagerRunning();

// Settings file the zoom lives in between two runs of one test.
inline std::string settingsPath() {
  return std::string(g_get_user_config_dir()) + "/sorvel-voiceover/settings.ini";
}

// The real application assembly around a test page, on a desktop with a window
// manager, with helpers to drive it as a person would.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override { startWindowManager(); }

  void TearDown() override { close(); }

  // Launches the app with `html` as its start page. With recordDesktop the
  // desktop hand-offs are recorded in opened_ instead of reaching the desktop.
  void open(const std::string& html, bool recordDesktop = true) {
    const std::string root = std::string(g_get_tmp_dir()) + "/web";
    const std::string folder = root + "/sorvel-voiceover";
    g_mkdir_with_parents(folder.c_str(), 0755);
    writeFile(folder + "/index.html", html);
    writeFile(folder + "/other.html", "<!doctype html><p>other</p>");
    record_ = std::make_shared<BridgeRecord>();
    HarnessOptions options{.webRoot = root};
    if (recordDesktop) {
      auto record = record_;
      options.services = [record] { return makeRecordingServices(record); };
    }
    harness_ = std::make_unique<AppHarness>(options);
    window_ = harness_->window();
    web_ = harness_->webView();
    app_ = harness_->application().gtk();
    ASSERT_TRUE(window_ && web_);
    ASSERT_TRUE(harness_->waitForPageLoad());
    shell_.dragBar = harness_->delegate().dragBar();
    shell_.delegate = &harness_->delegate();
    for (GtkWidget* c = gtk_widget_get_first_child(shell_.dragBar); c;
         c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_POPOVER_MENU_BAR(c)) shell_.menuBar = c;
    }
    ASSERT_TRUE(runUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }));
    ASSERT_TRUE(runUntil([this] { return gtk_window_is_active(window_); }))
        << "window never got focus";
    runFor(300ms);
  }

  void close() {
    harness_.reset();
    window_ = nullptr;
    web_ = nullptr;
    shell_ = {};
    runFor(200ms);
  }

  const std::vector<std::string>& opened() const { return record_->openedAddresses; }

  // Runs script in the page and gives its result as text.
  std::string eval(const std::string& script) {
    const ScriptResult r = harness_->evaluate(script, 10s);
    if (r.ok) return r.text;
    return r.error == "timeout" ? "<timeout>" : "<error: " + r.error + ">";
  }

  unsigned long xid() const { return x11WindowOf(window_); }

  // A point of `widget` in the X window's coordinates (what xdotool wants).
  std::pair<int, int> surfacePoint(GtkWidget* widget, double x, double y) const {
    double wx = 0, wy = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(window_), x, y, &wx, &wy);
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
    return {static_cast<int>(wx + sx), static_cast<int>(wy + sy)};
  }

  // xdotool with `args` split into words as a shell would; no shell runs.
  void xdo(const std::string& args) {
    gchar** words = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(("xdotool " + args).c_str(), nullptr, &words, nullptr)) << args;
    const std::vector<std::string> command(words, words + g_strv_length(words));
    g_strfreev(words);
    const ProcessResult result = runProcess(command);
    ASSERT_EQ(result.exitStatus, 0) << args << "\n" << result.standardError;
  }
  void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }
  void clickAt(GtkWidget* widget, double x, double y, int repeat = 1) {
    auto [sx, sy] = surfacePoint(widget, x, y);
    xdo("mousemove --window " + std::to_string(xid()) + " " + std::to_string(sx) + " " +
        std::to_string(sy) + " click --repeat " + std::to_string(repeat) + " --delay 80 1");
  }

  // What GTK's picking gives for a point of the strip.
  GtkWidget* pickStripPoint(double x, double y) const {
    double wx = 0, wy = 0;
    gtk_widget_translate_coordinates(shell_.dragBar, GTK_WIDGET(window_), x, y, &wx, &wy);
    return gtk_widget_pick(GTK_WIDGET(window_), wx, wy, GTK_PICK_DEFAULT);
  }

  bool isInside(GtkWidget* picked, GtkWidget* ancestor) const {
    return picked && (picked == ancestor || gtk_widget_is_ancestor(picked, ancestor));
  }

  struct Shell {
    GtkWidget* dragBar = nullptr;
    GtkWidget* menuBar = nullptr;
    gtk::AppDelegate* delegate = nullptr;
  };

  std::unique_ptr<AppHarness> harness_;
  std::shared_ptr<BridgeRecord> record_ = std::make_shared<BridgeRecord>();
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_ = nullptr;
  Shell shell_;

 private:
  // Maximize, move and focus need a window manager; plain Xvfb has none.
  static void startWindowManager() {
    static bool started = false;
    if (started) return;
    started = true;
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    GErrorPtr error;
    GPid pid = 0;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid, OutError(error))) {
      ADD_FAILURE() << "no window manager: " << error->message;
      return;
    }
    if (!runUntil(windowManagerRunning, 10s)) ADD_FAILURE() << "the window manager did not start";
  }
};

}  // namespace sorvel::test
