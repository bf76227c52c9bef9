#include <gtest/gtest.h>

#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

const std::string title = "Sorvel Voiceover";

// The visible main window of a started app, once it shows.
std::optional<std::string> waitForVisibleWindow(std::chrono::milliseconds timeout = 30s) {
  std::vector<std::string> ids;
  if (!runUntil(
          [&] {
            ids = findWindows(title, true);
            return !ids.empty();
          },
          timeout)) {
    return std::nullopt;
  }
  return ids.front();
}

TEST(Lifecycle, ClosingTheWindowEndsTheAppWithStatusZero) {
  ChildApp app({"--ignored-argument", "some-file.wav"});
  const auto window = waitForVisibleWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(requestWindowClose(*window));
  EXPECT_EQ(app.waitForExit(), 0);
}

TEST(Lifecycle, QuitActionEndsTheAppWithStatusZero) {
  ChildApp app;
  ASSERT_TRUE(waitForVisibleWindow());
  const ProcessResult quit = runProcess(
      {"gdbus", "call", "--session", "--dest", "de.sorvel.Voiceover", "--object-path",
       "/de/sorvel/Voiceover", "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"});
  EXPECT_EQ(quit.exitStatus, 0) << quit.standardOutput << quit.standardError;
  EXPECT_EQ(app.waitForExit(), 0);
}

TEST(Lifecycle, ASecondStartHandsOverToTheFirstAndEnds) {
  ChildApp first;
  const auto window = waitForVisibleWindow();
  ASSERT_TRUE(window);
  ChildApp second;
  EXPECT_EQ(second.waitForExit(), 0);
  EXPECT_TRUE(first.running());
  runFor(500ms);
  EXPECT_EQ(findWindows(title, false), std::vector<std::string>{*window});
}

// What the running app does when the second start's activation arrives.
TEST(Lifecycle, ActivationBringsAHiddenWindowBack) {
  AppHarness app;
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(app.window())); }));
  gtk_widget_set_visible(GTK_WIDGET(app.window()), FALSE);
  ASSERT_TRUE(runUntil([&] { return findWindows(title, true).empty(); }));
  g_application_activate(G_APPLICATION(app.application().gtk()));
  EXPECT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(app.window())); }));
  EXPECT_TRUE(runUntil([&] { return findWindows(title, true).size() == 1; }));
}

TEST(Lifecycle, WindowSizeIsSavedAndRestoredAcrossRuns) {
  {
    AppHarness run1;
    ASSERT_TRUE(run1.waitForPageLoad());
    gtk_window_set_default_size(run1.window(), 1100, 700);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(run1.webView())) == 1100; }));
  }
  const auto stored = readFile(configDir() / "sorvel-voiceover" / "settings.ini");
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("[SorvelVoiceoverMain]"), std::string::npos) << *stored;

  AppHarness run2;
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(run2.webView())) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(run2.webView())), 1100);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(run2.webView())), 700);
}

TEST(Lifecycle, PageStorageSurvivesARestart) {
  {
    AppHarness run1;
    ASSERT_TRUE(run1.waitForPageLoad());
    const ScriptResult wrote = run1.callAsync(R"JS(
      localStorage.setItem("take", "zwei");
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open("studio", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("takes");
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      await new Promise((resolve, reject) => {
        const tx = db.transaction("takes", "readwrite");
        tx.objectStore("takes").put("drei", "latest");
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
      return true;)JS");
    ASSERT_TRUE(wrote.ok) << wrote.error;
    runFor(1500ms);  // local storage reaches disk shortly after the write
  }
  AppHarness run2;
  ASSERT_TRUE(run2.waitForPageLoad());
  EXPECT_EQ(run2.evaluate("localStorage.getItem('take')").json, "\"zwei\"");
  const ScriptResult read = run2.callAsync(R"JS(
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open("studio", 1);
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    return await new Promise((resolve, reject) => {
      const get = db.transaction("takes").objectStore("takes").get("latest");
      get.onsuccess = () => resolve(get.result);
      get.onerror = () => reject(get.error);
    });)JS");
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.json, "\"drei\"");
}

}  // namespace
}  // namespace sorvel::test
