#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/constants.hpp"
#include "app/menu_table.hpp"
#include "app/window_layout.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

// A page that paints nothing but a line of text at the top, so the window's own
// colour shows everywhere else.
std::string blankWebRoot() {
  const std::filesystem::path web = std::filesystem::temp_directory_path() / "blank-web";
  std::filesystem::create_directories(web / "sorvel-voiceover");
  std::ofstream(web / "sorvel-voiceover" / "index.html")
      << "<!doctype html><title>Sorvel Voiceover</title>"
         "<body style='margin:0;background:transparent;color:#eee'>Seite ganz oben</body>";
  return web.string();
}

TEST(MainWindow, FirstLaunchShowsTheDarkTitledWindowAtItsInitialSize) {
  AppHarness app(HarnessOptions{.webRoot = blankWebRoot()});
  ASSERT_NE(app.window(), nullptr);
  ASSERT_TRUE(app.waitForPageLoad());
  EXPECT_STREQ(gtk_window_get_title(app.window()), "Sorvel Voiceover");
  // Window lists see the title; no title bar is drawn.
  EXPECT_EQ(findWindows("Sorvel Voiceover", true).size(), 1u);
  GtkWidget* titlebar = gtk_window_get_titlebar(app.window());
  EXPECT_TRUE(titlebar == nullptr || !gtk_widget_get_visible(titlebar));
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(app.webView())), app::initialContentWidth);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(app.webView())), app::initialContentHeight);
  // The page starts at the window's top-left corner.
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t origin;
  ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(app.webView()), GTK_WIDGET(app.window()), &zero,
                                       &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);

  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  GdkRGBA viewBackground;
  webkit_web_view_get_background_color(app.webView(), &viewBackground);
  EXPECT_EQ(viewBackground.alpha, 0.0f);

  // The window's own colour shows where the page paints nothing.
  runFor(2s);
  const auto shot = screenScreenshot("window");
  ASSERT_TRUE(shot);
  const ProcessResult pixel =
      runProcess({"convert", shot->string(), "-crop", "1x1+1200+800", "-format",
                  "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"});
  EXPECT_EQ(pixel.standardOutput, "28,28,30") << pixel.standardError;
  app.screenshot("page");
}

TEST(MainWindow, ContentCannotShrinkBelowTheMinimum) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  gtk_window_set_default_size(app.window(), 400, 300);
  // Settles at the minimum (or, were it not held, below it).
  runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(app.webView())) <= app::minimumWidth; },
           10s);
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(app.webView())), app::minimumWidth);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(app.webView())), app::minimumHeight);
}

TEST(MainWindow, ViewSettingsAndTheDragBarSlot) {
  AppHarness app;
  ASSERT_TRUE(app.waitForPageLoad());
  WebKitSettings* settings = webkit_web_view_get_settings(app.webView());
  EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));
  EXPECT_FALSE(
      webkit_network_session_is_ephemeral(webkit_web_view_get_network_session(app.webView())));

  // No pinch magnification: the view's zoom gesture never runs.
  const auto controllers =
      GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(GTK_WIDGET(app.webView())));
  int zoomGestures = 0;
  for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
    const auto controller = GObjectPtr<GtkEventController>::adopt(
        static_cast<GtkEventController*>(g_list_model_get_item(controllers.get(), i)));
    if (GTK_IS_GESTURE_ZOOM(controller.get())) {
      ++zoomGestures;
      EXPECT_EQ(gtk_event_controller_get_propagation_phase(controller.get()), GTK_PHASE_NONE);
    }
  }
  EXPECT_GT(zoomGestures, 0);

  // The strip lies over the top of the page, full width, 52 px high.
  GtkWidget* strip = app.delegate().dragBar();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(strip), GTK_WIDGET(app.delegate().container()));
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_height(strip) > 0; }));
  EXPECT_EQ(gtk_widget_get_height(strip), app::dragBarHeight);
  EXPECT_EQ(gtk_widget_get_width(strip), gtk_widget_get_width(GTK_WIDGET(app.webView())));
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t top;
  ASSERT_TRUE(gtk_widget_compute_point(strip, GTK_WIDGET(app.webView()), &zero, &top));
  EXPECT_EQ(top.y, 0);
}

// Every item of the menu table reaches an action: "app." ones on the application,
// "win." ones on the main window. Once the app's delegate is gone, none of its
// actions can be activated any more.
TEST(MainWindow, EveryMenuActionResolvesAndGoesWithTheDelegate) {
  GObjectPtr<GtkApplication> application;
  {
    AppHarness app(HarnessOptions{.webRoot = blankWebRoot(), .testKeepsApplication = true});
    ASSERT_NE(app.window(), nullptr);
    application = GObjectPtr<GtkApplication>::ref(app.application().gtk());
    for (const auto& menu : app::menuTable()) {
      for (const auto& item : menu.items) {
        if (item.isSeparator()) continue;
        SCOPED_TRACE(std::string(item.action.detailed()));
        ASSERT_TRUE(item.action.ofApplication() || item.action.ofWindow());
        GActionGroup* group = item.action.ofApplication() ? G_ACTION_GROUP(application.get())
                                                          : G_ACTION_GROUP(app.window());
        EXPECT_TRUE(g_action_group_has_action(group, item.action.name()));
        EXPECT_EQ(g_action_group_get_action_enabled(group, item.action.name()) != FALSE,
                  item.available);
      }
    }
  }
  for (const auto& menu : app::menuTable()) {
    for (const auto& item : menu.items) {
      if (!item.isSeparator() && item.action.ofApplication()) {
        EXPECT_FALSE(
            g_action_group_has_action(G_ACTION_GROUP(application.get()), item.action.name()))
            << item.action.detailed();
      }
    }
  }
}

}  // namespace
}  // namespace sorvel::test
