// The strip over the top of the window: what it claims, what it leaves to the page,
// its double click, its window controls and the menu bar on it.

#include <string>
#include <vector>

#include "app/drag_bar.hpp"
#include "gtk/app/drag_bar.hpp"
#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

// Records where the page saw mouse-downs and double clicks.
constexpr const char* recordingPage =
    "<!doctype html><body style='margin:0;height:100vh;background:#2a2a30'>"
    "<script>window.downs=[];window.dbl=0;"
    "addEventListener('mousedown',e=>downs.push(Math.round(e.clientX)+','+Math.round(e.clientY)));"
    "addEventListener('dblclick',()=>dbl++);</script></body>";

// Saves a screenshot when SORVEL_SCREENSHOT_DIR is set, for a person to look at.
void screenshot(const std::string& name) {
  // Without the variable nothing is captured. The root window is taken so that popups and other
  // windows are in the picture too.
  const char* dir = g_getenv("SORVEL_SCREENSHOT_DIR");
  if (!dir) return;
  runProcess({"import", "-window", "root", std::string(dir) + "/" + name + ".png"});
}

// Searches depth first, including the root itself, and appends to the list without clearing it.
// Visibility plays no part, so labels that are not shown are found as well.
void findLabels(GtkWidget* root, const std::string& text, std::vector<GtkWidget*>& out) {
  if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root))) out.push_back(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    findLabels(c, text, out);
  }
}

class DragBar : public ShellWindow {
 protected:
  // True means the strip itself was picked, not one of its children. False is meant for the page
  // alone: a window control, a menu title or no widget at all also returns false, but records a
  // failure.
  bool stripTakes(double x, double y) {
    GtkWidget* picked = pickStripPoint(x, y);
    if (picked == shell_.dragBar) return true;
    EXPECT_TRUE(isInside(picked, GTK_WIDGET(web_)))
        << "point " << x << "," << y << " went to "
        << (picked ? G_OBJECT_TYPE_NAME(picked) : "nothing");
    return false;
  }
  std::string downs() { return eval("downs.join(' ')"); }
};

TEST_F(DragBar, CoversTheTopFullWidthAboveThePage) {
  open(recordingPage);
  EXPECT_EQ(gtk_widget_get_height(shell_.dragBar), app::dragBarHeight);
  EXPECT_EQ(gtk_widget_get_width(shell_.dragBar), gtk_widget_get_width(GTK_WIDGET(web_)));
  double x = -1, y = -1;
  // The strip's origin falls on the web view's origin, so a point has the same coordinates in
  // both. The click tests rely on this when they compare with clientX and clientY.
  gtk_widget_translate_coordinates(shell_.dragBar, GTK_WIDGET(web_), 0, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The page reaches the window's top edge.
  gtk_widget_translate_coordinates(GTK_WIDGET(web_), GTK_WIDGET(window_), 0, 0, &x, &y);
  EXPECT_EQ(y, 0);
}

TEST_F(DragBar, PickingFollowsTheBandAndTheZoom) {
  open(recordingPage);
  struct Case {
    double x, y, zoom;
    bool strip;
  };
  // At zoom 1 the band runs from 80 to 216, and both ends belong to the page. Zoom moves its right
  // end: 300 is the strip's at zoom 1 and the page's at zoom 2, while 346.1 is the strip's again.
  // In height the strip ends before 52.
  const Case cases[] = {
      {79.9, 30, 1.0, true},  {80, 30, 1.0, false},   {150, 30, 1.0, false},
      {216, 30, 1.0, false},  {216.1, 30, 1.0, true}, {300, 30, 1.0, true},
      {300, 30, 2.0, false},  {346.1, 30, 2.0, true}, {79.9, 51.9, 1.0, true},
      {79.9, 52, 1.0, false},  // just below the strip: the page's
      {600, 60, 1.0, false},
  };
  for (const auto& c : cases) {
    // The pick follows without a turn of the main loop, so the new zoom has to count at once.
    webkit_web_view_set_zoom_level(web_, c.zoom);
    EXPECT_EQ(stripTakes(c.x, c.y), c.strip) << "x=" << c.x << " y=" << c.y << " zoom=" << c.zoom;
  }
}

TEST_F(DragBar, RealClicksInTheBandReachThePageAndOutsideDoNot) {
  open(recordingPage);
  // The strip only supplies the coordinates here; the press goes to whatever lies under the
  // pointer, which in the band is the page.
  clickAt(shell_.dragBar, 150, 30);
  ASSERT_TRUE(runUntil([this] { return downs() == "150,30"; }, 3s)) << downs();
  clickAt(shell_.dragBar, 300, 30);
  // Gives a stray press time to reach the page before the log is compared. The log should still
  // hold just the first click.
  runFor(500ms);
  EXPECT_EQ(downs(), "150,30") << "a press outside the band reached the page";
}

TEST_F(DragBar, DoubleClickOutsideTheBandMaximizesInsideReachesThePage) {
  open(recordingPage);
  ASSERT_FALSE(gtk_window_is_maximized(window_));
  clickAt(shell_.dragBar, 150, 30, 2);
  ASSERT_TRUE(runUntil([this] { return eval("String(dbl)") == "1"; }, 3s));
  // Time for an unwanted maximize to show, since the window manager answers later.
  runFor(500ms);
  EXPECT_FALSE(gtk_window_is_maximized(window_)) << "a double click in the band maximized";

  clickAt(shell_.dragBar, 400, 30, 2);
  EXPECT_TRUE(runUntil([this] { return gtk_window_is_maximized(window_); }, 3s));
  EXPECT_EQ(eval("String(dbl)"), "1") << "the page saw the strip's double click";
  // Keeps the two double clicks apart. Within GTK's default double-click time of 400 ms the next
  // presses could count as the third and fourth, which do not toggle.
  runFor(500ms);
  clickAt(shell_.dragBar, 400, 30, 2);
  EXPECT_TRUE(runUntil([this] { return !gtk_window_is_maximized(window_); }, 3s));
}

// Click counts other than two never toggle maximize (a real triple click moves the
// window under the pointer, so the gesture is fed its counts directly).
TEST_F(DragBar, OnlyTheSecondClickToggles) {
  open(recordingPage);
  GtkGesture* click = nullptr;
  auto controllers = GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(shell_.dragBar));
  for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
    // Each item comes with a reference of its own, dropped at the end of the round. The gesture
    // kept in `click` stays valid because the strip owns its controllers.
    auto c = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
    if (GTK_IS_GESTURE_CLICK(c.get())) click = GTK_GESTURE(c.get());
  }
  ASSERT_NE(click, nullptr);
  struct Case {
    int presses;
    double x;
    bool maximized;
  };
  // The order matters, as each case starts from the state the one before it left. The double click
  // at 150 lies in the band and changes nothing, the one at 400 maximizes, three presses leave
  // that as it is, and the last double click restores the window.
  const Case cases[] = {{1, 400, false}, {3, 400, false}, {4, 400, false}, {2, 150, false},
                        {2, 400, true},  {3, 400, true},  {2, 400, false}};
  for (const auto& c : cases) {
    // The arguments are variadic and are read as an int and two doubles, so the 30.0 must not
    // become a plain 30.
    g_signal_emit_by_name(click, "pressed", c.presses, c.x, 30.0);
    // When the expected state is the current one, the poll below would pass at once; the pause
    // lets a wrong toggle show first.
    runFor(300ms);
    EXPECT_TRUE(runUntil([&] { return gtk_window_is_maximized(window_) == c.maximized; }, 3s))
        << c.presses << " presses at x=" << c.x;
  }
}

TEST_F(DragBar, PressAndMoveOutsideTheBandMovesTheWindow) {
  open(recordingPage);
  auto [x0, y0] = surfacePoint(shell_.dragBar, 400, 30);
  int before[2] = {0, 0}, after[2] = {0, 0};
  // Reads lines such as "X=120" from xdotool; stoi stops at the line break after the number.
  auto position = [this](int* out) {
    const std::string s =
        runProcess({"xdotool", "getwindowgeometry", "--shell", std::to_string(xid())})
            .standardOutput;
    out[0] = std::stoi(s.substr(s.find("X=") + 2));
    out[1] = std::stoi(s.substr(s.find("Y=") + 2));
  };
  position(before);
  const std::string win = std::to_string(xid());
  // The button stays down after this xdotool call ends, so the separate calls below continue one
  // drag until the mouseup.
  xdo("mousemove --window " + win + " " + std::to_string(x0) + " " + std::to_string(y0) +
      " mousedown 1");
  // Ten steps of 12 and 8 move the pointer by 120 and 80 in all. The main loop runs between them
  // so that GTK sees the motion while the button is held.
  for (int step = 1; step <= 10; ++step) {
    runFor(50ms);
    xdo("mousemove_relative -- 12 8");
  }
  runFor(200ms);
  xdo("mouseup 1");
  runFor(500ms);
  position(after);
  // Half the pointer's way is enough, because the window starts to move only once the drag is
  // recognized.
  EXPECT_GT(after[0] - before[0], 60) << before[0] << " -> " << after[0];
  EXPECT_GT(after[1] - before[1], 40) << before[1] << " -> " << after[1];
  EXPECT_EQ(eval("downs.length"), "0") << "the page saw the press";
}

TEST_F(DragBar, WindowControlsLeftOfTheBandMenusAtTheRight) {
  open(recordingPage);
  runFor(1s);
  screenshot("strip");
  GtkWidget* controls = gtk_widget_get_first_child(shell_.dragBar);
  ASSERT_TRUE(GTK_IS_WINDOW_CONTROLS(controls));
  graphene_rect_t box;
  ASSERT_TRUE(gtk_widget_compute_bounds(controls, shell_.dragBar, &box));
  EXPECT_GT(box.size.width, 0);
  // Both boxes in this test are in the strip's coordinates, like the ends of the band.
  EXPECT_LT(box.origin.x + box.size.width, app::bandStart) << "controls reach into the band";
  // Its three buttons are the window's own close, minimize and maximize.
  int buttons = 0;
  for (GtkWidget* b = gtk_widget_get_first_child(controls); b; b = gtk_widget_get_next_sibling(b)) {
    if (gtk_widget_get_visible(b)) ++buttons;
  }
  EXPECT_EQ(buttons, 3);

  ASSERT_TRUE(gtk_widget_compute_bounds(shell_.menuBar, shell_.dragBar, &box));
  // The band grows to the right with the zoom, so the distance is measured from its end at 2.0,
  // the highest level the zoom shortcuts reach.
  EXPECT_GT(box.origin.x, app::bandEnd(2.0)) << "menu bar overlaps the band";
  EXPECT_NEAR(box.origin.x + box.size.width, gtk_widget_get_width(shell_.dragBar), 16);
  EXPECT_LE(box.origin.y + box.size.height, app::dragBarHeight);
  // Points on the menu bar and the controls go to them, not to the strip or the page.
  EXPECT_EQ(
      gtk_widget_get_ancestor(pickStripPoint(box.origin.x + 10, box.origin.y + box.size.height / 2),
                              GTK_TYPE_POPOVER_MENU_BAR),
      shell_.menuBar);
}

TEST_F(DragBar, MenusOpenWithTheMouse) {
  open(recordingPage);
  graphene_rect_t box;
  ASSERT_TRUE(gtk_widget_compute_bounds(shell_.menuBar, shell_.dragBar, &box));
  // The fourth title, "Darstellung".
  GtkWidget* item = gtk_widget_get_first_child(shell_.menuBar);
  // Three steps from the first title reach the fourth. With fewer titles the loop stops at null,
  // which the assertion below reports.
  for (int i = 0; i < 3 && item; ++i) item = gtk_widget_get_next_sibling(item);
  ASSERT_NE(item, nullptr);
  graphene_rect_t itemBox;
  ASSERT_TRUE(gtk_widget_compute_bounds(item, shell_.dragBar, &itemBox));
  clickAt(shell_.dragBar, itemBox.origin.x + itemBox.size.width / 2,
          itemBox.origin.y + itemBox.size.height / 2);
  GtkWidget* popover = nullptr;
  ASSERT_TRUE(runUntil(
      [&] {
        for (GtkWidget* c = gtk_widget_get_first_child(item); c;
             c = gtk_widget_get_next_sibling(c)) {
          // The popover is a child of its title. Only a mapped one counts, since it may exist
          // there without being open.
          if (GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) popover = c;
        }
        return popover != nullptr;
      },
      3s));
  runFor(300ms);
  screenshot("menu");
  // One "Größer" shows; choosing it with the mouse enlarges the page.
  std::vector<GtkWidget*> labels;
  findLabels(popover, "Größer", labels);
  ASSERT_EQ(labels.size(), 1u);
  // The menu lives on a popup surface of its own, placed relative to the window's.
  graphene_rect_t labelBox;
  ASSERT_TRUE(gtk_widget_compute_bounds(labels[0], popover, &labelBox));
  double tx = 0, ty = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(popover), &tx, &ty);
  GdkSurface* popup = gtk_native_get_surface(GTK_NATIVE(popover));
  // The popup's position is relative to the main window's surface. To it come the offset of the
  // content within the popup's surface and the label's middle: 300, an offset of 10 and a label at
  // 20 that is 80 wide give 370. The sum fits xdotool's --window coordinates.
  const int x = gdk_popup_get_position_x(GDK_POPUP(popup)) +
                static_cast<int>(tx + labelBox.origin.x + labelBox.size.width / 2);
  const int y = gdk_popup_get_position_y(GDK_POPUP(popup)) +
                static_cast<int>(ty + labelBox.origin.y + labelBox.size.height / 2);
  xdo("mousemove --window " + std::to_string(xid()) + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
  // One step up from the starting level of 1.0.
  EXPECT_TRUE(runUntil([this] { return webkit_web_view_get_zoom_level(web_) == 1.1; }, 3s))
      << webkit_web_view_get_zoom_level(web_);
}

}  // namespace
}  // namespace sorvel::test
