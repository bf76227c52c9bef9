#pragma once

// A window assembled like the application's (window, overlay, web view, shell),
// on the private test desktop, with a window manager and helpers to drive it.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/app/shell.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::test {

// The X window behind a GTK window (kept apart: X11 headers clash with GoogleTest).
unsigned long x11WindowOf(GtkWindow* window);

using gtk::GErrorPtr;
using gtk::OutError;

// Runs the main loop until `done` holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

inline void settle(double seconds) {
  waitUntil([] { return false; }, seconds);
}

inline int run(const std::string& command) {
  int status = 0;
  GErrorPtr error;
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, OutError(error));
  return error ? -1 : status;
}
inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Settings file the zoom lives in between two windows of one test.
inline std::string settingsPath() {
  return std::string(g_get_user_config_dir()) + "/sorvel-voiceover/settings.ini";
}

inline gtk::ZoomStore keyFileZoomStore() {
  const std::string path = settingsPath();
  return gtk::ZoomStore{
      .read = [path]() -> std::optional<std::string> {
        auto file = g_key_file_new();
        std::optional<std::string> out;
        if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
          if (char* v =
                  g_key_file_get_value(file, "Sorvel Voiceover", "SorvelVoiceoverZoom", nullptr)) {
            out = v;
            g_free(v);
          }
        }
        g_key_file_free(file);
        return out;
      },
      .write =
          [path](double zoom) {
            auto file = g_key_file_new();
            g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
            g_key_file_set_double(file, "Sorvel Voiceover", "SorvelVoiceoverZoom", zoom);
            gchar* dir = g_path_get_dirname(path.c_str());
            g_mkdir_with_parents(dir, 0700);
            g_free(dir);
            g_key_file_save_to_file(file, path.c_str(), nullptr);
            g_key_file_free(file);
          },
  };
}

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    startWindowManager();
    // One application per process, as in the program itself.
    static GtkApplication* app = [] {
      auto* a = gtk_application_new("de.sorvel.VoiceoverTest", G_APPLICATION_NON_UNIQUE);
      GErrorPtr error;
      EXPECT_TRUE(g_application_register(G_APPLICATION(a), nullptr, OutError(error)));
      return a;
    }();
    app_ = gtk::GObjectPtr<GtkApplication>::ref(app);
  }

  void TearDown() override {
    if (window_) gtk_window_destroy(window_);
    settle(0.1);
  }

  // Opens the window with `html` as its page; the shell is fitted before the load.
  void open(const std::string& html, gtk::ShellOptions options = {}) {
    if (!options.zoomStore.read) options.zoomStore = keyFileZoomStore();
    if (!options.openAddress) {
      options.openAddress = [this](const std::string& a) {
        opened_.push_back(a);
        gtk::openWithDefaultHandler(a);
      };
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    window_ = GTK_WINDOW(gtk_application_window_new(app_.get()));
    gtk_window_set_title(window_, "Sorvel Voiceover");
    gtk_window_set_default_size(window_, 1320, 860);
    // No title bar: the page reaches the top edge and the strip stands in for it.
    GtkWidget* empty = gtk_window_handle_new();
    gtk_widget_set_visible(empty, FALSE);
    gtk_window_set_titlebar(window_, empty);
    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    web_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_overlay_set_child(overlay_, GTK_WIDGET(web_));
    gtk_window_set_child(window_, GTK_WIDGET(overlay_));
    shell_ = gtk::installShell(app_.get(), window_, overlay_, web_, std::move(options));
    loaded_ = false;
    g_signal_connect(web_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                     }),
                     &loaded_);
    // A real file, so that a reload shows the same page again.
    const std::string page = std::string(g_get_tmp_dir()) + "/page.html";
    writeFile(page, html);
    gtk::GCharPtr uri(g_filename_to_uri(page.c_str(), nullptr, nullptr));
    webkit_web_view_load_uri(web_, uri.get());
    gtk_window_present(window_);
    ASSERT_TRUE(
        waitUntil([this] { return loaded_ && gtk_widget_get_mapped(GTK_WIDGET(window_)); }));
    ASSERT_TRUE(waitUntil([this] { return gtk_window_is_active(window_); }, 5))
        << "window never got focus";
    settle(0.3);
  }

  // Runs script in the page and gives its result as text.
  std::string eval(const std::string& script) {
    std::optional<std::string> result;
    webkit_web_view_evaluate_javascript(
        web_, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          auto* out = static_cast<std::optional<std::string>*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (!value) {
            *out = std::string("<error: ") + (error ? error->message : "?") + ">";
            if (error) g_error_free(error);
            return;
          }
          char* text = jsc_value_to_string(value);
          *out = text ? text : "";
          g_free(text);
          g_object_unref(value);
        },
        &result);
    waitUntil([&] { return result.has_value(); });
    return result.value_or("<timeout>");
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

  void xdo(const std::string& args) { ASSERT_EQ(run("xdotool " + args), 0) << args; }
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

  gtk::GObjectPtr<GtkApplication> app_;
  GtkWindow* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* web_ = nullptr;
  gtk::Shell shell_;
  bool loaded_ = false;
  std::vector<std::string> opened_;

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
    g_usleep(400000);
  }
};

}  // namespace sorvel::test
