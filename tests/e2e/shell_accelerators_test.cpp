// Every shortcut of the menu table reaches its action while the page has the focus.

#include <list>
#include <set>
#include <string>

#include "app/menu_table.hpp"
#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

constexpr const char* editorPage =
    "<!doctype html><body style='margin:0;background:#222'>"
    "<textarea id=t style='position:absolute;left:400px;top:200px;width:300px;height:100px'>"
    "</textarea></body>";

// xdotool's spelling of a menu item's shortcut.
std::string xdotoolKeys(const app::MenuItem& item) {
  std::string keys;
  if (item.modifiers & app::Control) keys += "ctrl+";
  if (item.modifiers & app::Alt) keys += "alt+";
  if (item.modifiers & app::Shift) keys += "shift+";
  return keys + std::string(item.key);
}

class Accelerators : public ShellWindow {
 protected:
  // Counts activations of a detailed action name ("app.zoomIn").
  int* countActivations(const std::string& detailed) {
    const auto dot = detailed.find('.');
    const std::string scope = detailed.substr(0, dot), name = detailed.substr(dot + 1);
    GActionMap* map = scope == "app" ? G_ACTION_MAP(app_) : G_ACTION_MAP(window_);
    GAction* action = g_action_map_lookup_action(map, name.c_str());
    EXPECT_NE(action, nullptr) << detailed;
    auto* count = &counts_.emplace_back(0);
    if (action) {
      g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
                         ++*static_cast<int*>(d);
                       }),
                       count);
    }
    return count;
  }

  void focusEditor() {
    auto [x, y] = std::pair{550.0, 250.0};
    clickAt(GTK_WIDGET(web_), x, y);
    ASSERT_TRUE(runUntil([this] { return eval("document.activeElement.id") == "t"; }));
    ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(web_)));
  }

  std::string text() { return eval("document.getElementById('t').value"); }

  std::list<int> counts_;
};

// Shortcuts that leave the window in place, pressed with the page focused.
TEST_F(Accelerators, EachShortcutRunsItsActionWithThePageFocused) {
  open(editorPage);
  focusEditor();
  const std::set<std::string> disruptive = {"app.hide",     "app.quit",       "win.close",
                                            "win.minimize", "win.fullscreen", "app.openFolder"};
  for (const auto& menu : app::menuTable()) {
    for (const auto& item : menu.items) {
      const std::string action(item.action);
      if (item.key.empty() || disruptive.contains(action)) continue;
      SCOPED_TRACE(action + " " + xdotoolKeys(item));
      int* count = countActivations(action);
      key(xdotoolKeys(item));
      if (item.available) {
        EXPECT_TRUE(runUntil([&] { return *count == 1; })) << "count " << *count;
      } else {
        runFor(300ms);
        EXPECT_EQ(*count, 0) << "a disabled item must not run";
      }
      runFor(200ms);
      if (action == "app.reload") {
        ASSERT_TRUE(runUntil([this] { return !webkit_web_view_is_loading(web_); }, 10s));
        focusEditor();
      }
    }
  }
}

TEST_F(Accelerators, EditShortcutsActOnTheFocusedPageContent) {
  open(editorPage);
  focusEditor();
  xdo("type --delay 30 abc");
  ASSERT_TRUE(runUntil([this] { return text() == "abc"; }));
  key("ctrl+a");
  EXPECT_TRUE(runUntil(
      [this] {
        return eval(
                   "(()=>{const t=document.getElementById('t');return "
                   "t.selectionStart+','+t.selectionEnd})()") == "0,3";
      },
      3s));
  key("ctrl+x");
  EXPECT_TRUE(runUntil([this] { return text().empty(); }));
  key("ctrl+v");
  EXPECT_TRUE(runUntil([this] { return text() == "abc"; }));
  key("ctrl+v");
  EXPECT_TRUE(runUntil([this] { return text() == "abcabc"; }));
  key("ctrl+z");
  EXPECT_TRUE(runUntil([this] { return text() == "abc"; })) << text();
  key("ctrl+shift+z");
  EXPECT_TRUE(runUntil([this] { return text() == "abcabc"; })) << text();
  key("ctrl+a");
  runFor(200ms);
  key("ctrl+c");
  runFor(200ms);
  key("End");
  runFor(200ms);
  key("ctrl+v");
  EXPECT_TRUE(runUntil([this] { return text() == "abcabcabcabc"; })) << text();
}

TEST_F(Accelerators, ZoomShortcutsManyTimesStayOnTenthsAndInRange) {
  open(editorPage);
  focusEditor();
  for (int i = 0; i < 14; ++i) key(i % 2 ? "ctrl+plus" : "ctrl+equal");
  EXPECT_TRUE(runUntil([this] { return webkit_web_view_get_zoom_level(web_) == 2.0; }))
      << webkit_web_view_get_zoom_level(web_);
  for (int i = 0; i < 20; ++i) key("ctrl+minus");
  EXPECT_TRUE(runUntil([this] { return webkit_web_view_get_zoom_level(web_) == 0.5; }))
      << webkit_web_view_get_zoom_level(web_);
  key("ctrl+plus");
  EXPECT_TRUE(runUntil([this] { return webkit_web_view_get_zoom_level(web_) == 0.6; }));
  key("ctrl+0");
  EXPECT_TRUE(runUntil([this] { return webkit_web_view_get_zoom_level(web_) == 1.0; }));
  // Stored once the steps settle.
  EXPECT_TRUE(runUntil([this] {
    return readFile(settingsPath()).value_or("").find("SorvelVoiceoverZoom=1\n") !=
           std::string::npos;
  })) << readFile(settingsPath()).value_or("");
}

TEST_F(Accelerators, OpenFolderCreatesAndHandsOverTheVoiceOverFolder) {
  open(editorPage);
  focusEditor();
  const std::string folder =
      std::string(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC)) + "/Sorvel Voiceover";
  ASSERT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
  key("ctrl+o");
  ASSERT_TRUE(runUntil([this] { return !opened().empty(); }));
  EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
  GCharPtr expected(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  EXPECT_EQ(opened().front(), expected.get());
}

TEST_F(Accelerators, FullScreenTogglesWithF11) {
  open(editorPage);
  focusEditor();
  key("F11");
  EXPECT_TRUE(runUntil([this] { return gtk_window_is_fullscreen(window_); }));
  key("F11");
  EXPECT_TRUE(runUntil([this] { return !gtk_window_is_fullscreen(window_); }));
}

TEST_F(Accelerators, HideAndMinimizeMinimizeTheWindow) {
  for (const char* keys : {"ctrl+h", "ctrl+m"}) {
    SCOPED_TRACE(keys);
    open(editorPage);
    focusEditor();
    key(keys);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    EXPECT_TRUE(runUntil(
        [&] {
          return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) !=
                 0;
        },
        3s));
    close();
  }
}

// Each in a fresh run: after either, no window is left to take keys.
TEST_F(Accelerators, CloseAndQuit) {
  open(editorPage);
  focusEditor();
  int* closeCount = countActivations("win.close");
  key("ctrl+w");
  EXPECT_TRUE(runUntil([&] { return *closeCount == 1; }));
  // The application keeps its reference; closed means gone from the screen. The page is
  // asked first (it may hold a recording), so the window goes once its answer is back.
  EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(window_)); }, 10s))
      << "window still open";
  close();

  open(editorPage);
  focusEditor();
  int* quitCount = countActivations("app.quit");
  key("ctrl+q");
  EXPECT_TRUE(runUntil([&] { return *quitCount == 1; }));
}

}  // namespace
}  // namespace sorvel::test
