// The studio's layout from page zoom 0.5 to 2.0 in the real window: take names
// whole, the record button's label unclipped, the strip's text clear of the
// menu bar, nothing of the page under the strip, messages beside the editor.
// Leaves screen shots of each zoom for a person to look at.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "studio_fixture.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

GtkWidget* findMenuBar(GtkWidget* widget) {
  if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = findMenuBar(child)) return found;
  }
  return nullptr;
}

// Until the page is laid out at `zoom` for the view's current size: the shell
// has told it the zoom and the engine has passed on the view's last resize.
bool waitForLayout(AppHarness& app, const char* zoom) {
  return runUntil(
      [&] {
        const int width = gtk_widget_get_width(GTK_WIDGET(app.webView()));
        const int height = gtk_widget_get_height(GTK_WIDGET(app.webView()));
        const std::string z = zoom;
        return app.evaluate("Number(document.documentElement.dataset.zoom) === " + z +
                            " && Math.abs(innerWidth - " + std::to_string(width) + " / " + z +
                            ") <= 1 && Math.abs(innerHeight - " + std::to_string(height) + " / " +
                            z + ") <= 1")
                   .json == "true";
      },
      10s);
}

TEST(StudioLayout, HoldsFromHalfToDoubleZoom) {
  AppHarness app;
  const auto setup = run(app, "layout_takes", 60s);
  ASSERT_TRUE(setup.ok) << setup.error;

  GtkWidget* menuBar = findMenuBar(GTK_WIDGET(app.window()));
  ASSERT_NE(menuBar, nullptr);

  for (const double zoom : {1.0, 0.5, 0.6, 0.7, 1.3, 1.6, 2.0}) {
    char z[16];
    std::snprintf(z, sizeof z, "%.1f", zoom);
    SCOPED_TRACE(std::string("zoom ") + z);
    webkit_web_view_set_zoom_level(app.webView(), zoom);
    ASSERT_TRUE(waitForLayout(app, z));

    graphene_rect_t bar;
    ASSERT_TRUE(gtk_widget_compute_bounds(menuBar, GTK_WIDGET(app.webView()), &bar));
    const auto m = app.callAsync(scenario("layout_measure"));
    ASSERT_TRUE(m.ok) << m.error;
    auto check = [&](const std::string& expression) {
      const auto r =
          app.evaluate("(() => { const r = " + m.json + "; return " + expression + "; })()");
      EXPECT_EQ(r.json, "true") << expression << "\n" << m.json;
    };
    check("r.recordLabelWhole");
    check("r.names.length === 4 && r.names.every((n) => n.whole && n.width > 40)");
    check("r.transportVisibleRight <= " + std::to_string(bar.origin.x));
    check("r.contentTop >= 52");
    check("r.errorsShown === 3 && r.toastsOverEditor === 0");
    check("r.numbered");
    check("r.importFocusable");
    EXPECT_TRUE(app.screenshot(std::string("zoom-") + z).has_value());
  }
}

// From the smallest window (half of a 1920-pixel screen and less) to the whole
// screen, at zoom 0.5, 1.0 and 2.0: every control can be scrolled into view and
// used, the edit toolbar stays within three rows and the takes panel keeps its
// import button in view however long the list. Screenshots of each for a person.
TEST(StudioLayout, EveryControlIsReachableFromTheSmallestWindowToFullScreen) {
  AppHarness app;
  const auto setup = run(app, "layout_takes", 60s);
  ASSERT_TRUE(setup.ok) << setup.error;
  // More takes than any of these windows shows at once.
  const auto more = app.callAsync(scenario("layout_many_takes"), 60s);
  ASSERT_TRUE(more.ok) << more.error;
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{720, 540}, Size{960, 1080}, Size{1920, 1200}}) {
    gtk_window_set_default_size(app.window(), size.width, size.height);
    ASSERT_TRUE(runUntil(
        [&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) == size.width; }, 10s));
    for (const double zoom : {0.5, 1.0, 2.0}) {
      char name[48];
      std::snprintf(name, sizeof name, "%dx%d-zoom-%.1f", size.width, size.height, zoom);
      SCOPED_TRACE(name);
      webkit_web_view_set_zoom_level(app.webView(), zoom);
      char z[16];
      std::snprintf(z, sizeof z, "%.1f", zoom);
      ASSERT_TRUE(waitForLayout(app, z));
      EXPECT_TRUE(app.screenshot(name).has_value());
      const auto r = app.callAsync(scenario("layout_reach"));
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(field(app, r, "r.unreachable.join(' | ')"), "\"\"") << r.json;
      EXPECT_EQ(field(app, r, "r.controls > 30"), "true") << r.json;
      EXPECT_EQ(field(app, r, "r.editRows <= 2"), "true") << r.json;
      EXPECT_EQ(field(app, r, "r.headerKept"), "true") << r.json;
    }
  }
}

// The shortcut list opens at its top, however small the window.
TEST(StudioLayout, ShortcutListOpensAtItsTop) {
  AppHarness app;
  const auto setup = run(app, "layout_takes", 60s);
  ASSERT_TRUE(setup.ok) << setup.error;
  gtk_window_set_default_size(app.window(), 720, 540);
  ASSERT_TRUE(
      runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) == 720; }, 10s));
  ASSERT_TRUE(waitForLayout(app, "1.0"));
  const auto r = app.callAsync(
      "document.getElementById('show-shortcuts').click();"
      "await new Promise((resolve) => setTimeout(resolve, 300));"
      "const list = document.getElementById('shortcut-list');"
      "const first = list.firstElementChild.getBoundingClientRect();"
      "const box = list.getBoundingClientRect();"
      "return { scrollTop: list.scrollTop, scrolls: list.scrollHeight > list.clientHeight,"
      " firstShown: first.top >= box.top - 0.5 && first.top < box.bottom,"
      " focus: document.activeElement.id };");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r, "r.scrollTop === 0 && r.firstShown"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.scrolls && r.focus === 'shortcuts-close'"), "true") << r.json;
  EXPECT_TRUE(app.screenshot("shortcuts-720x540").has_value());
}

// In the smallest window a long list of takes scrolls: a take that becomes
// current (an import, Strg+Pfeil) comes into view, and an edit of the current
// take leaves the list where the narrator scrolled it.
TEST(StudioLayout, TakeThatBecomesCurrentIsScrolledIntoViewAndEditsLeaveTheListBe) {
  AppHarness app;
  gtk_window_set_default_size(app.window(), 720, 540);
  ASSERT_TRUE(
      runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) == 720; }, 10s));
  const auto r = run(app, "takes_list_follow", 90s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(field(app, r, "r.overflows && r.hiddenBefore"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.afterImport"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.afterUp"), "true") << r.json;
  EXPECT_EQ(field(app, r, "r.edited && r.scrollAfterEdit === 0"), "true") << r.json;
}

}  // namespace
}  // namespace sorvel::test
