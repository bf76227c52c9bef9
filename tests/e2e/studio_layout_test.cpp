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

TEST(StudioLayout, HoldsFromHalfToDoubleZoom) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  const auto setup = app.callAsync(scenario("layout_takes"), 60s);
  ASSERT_TRUE(setup.ok) << setup.error;

  GtkWidget* menuBar = findMenuBar(GTK_WIDGET(app.window()));
  ASSERT_NE(menuBar, nullptr);

  for (const double zoom : {1.0, 0.5, 0.6, 0.7, 1.3, 1.6, 2.0}) {
    char z[16];
    std::snprintf(z, sizeof z, "%.1f", zoom);
    SCOPED_TRACE(std::string("zoom ") + z);
    webkit_web_view_set_zoom_level(app.webView(), zoom);
    ASSERT_TRUE(runUntil(
        [&] {
          return app.evaluate(std::string("Number(document.documentElement.dataset.zoom) === ") + z)
                     .json == "true";
        },
        10s));
    runFor(1500ms);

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
    check("r.errorsShown === 4 && r.toastsOverEditor === 0");
    check("r.numbered");
    check("r.importFocusable");
    EXPECT_TRUE(app.screenshot(std::string("zoom-") + z).has_value());
  }
}

}  // namespace
}  // namespace sorvel::test
