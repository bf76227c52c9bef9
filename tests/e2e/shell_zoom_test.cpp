// The page zoom across runs and with stored values another program may have left.

#include <optional>
#include <string>

#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

constexpr const char* page = "<!doctype html><body style='margin:0'>zoom</body>";

class Zoom : public ShellWindow {
 protected:
  void storeRaw(const std::string& value) {
    const std::string path = settingsPath();
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    g_mkdir_with_parents(dir.get(), 0700);
    writeFile(path, "[Sorvel Voiceover]\nSorvelVoiceoverZoom=" + value + "\n");
  }
  // Widget pixels per CSS pixel of the viewport: the zoom as the page is laid out.
  double drawnScale() {
    return gtk_widget_get_width(GTK_WIDGET(web_)) / std::stod(eval("String(window.innerWidth)"));
  }
  // A new run; the old one saves its settings as it closes, so a value planted
  // for the next launch goes in between.
  void reopen(std::optional<std::string> planted = std::nullopt) {
    close();
    if (planted) storeRaw(*planted);
    open(page);
  }
};

TEST_F(Zoom, SurvivesARestartAndTheFirstStepLandsOnTenths) {
  open(page);
  EXPECT_EQ(webkit_web_view_get_zoom_level(web_), 1.0);
  EXPECT_FALSE(g_file_test(settingsPath().c_str(), G_FILE_TEST_EXISTS)) << "restore wrote a value";
  shell_.delegate->zoomIn();
  shell_.delegate->zoomIn();
  reopen();
  EXPECT_EQ(webkit_web_view_get_zoom_level(web_), 1.2);
  EXPECT_NEAR(drawnScale(), 1.2, 0.01);

  reopen("1.37");
  EXPECT_EQ(webkit_web_view_get_zoom_level(web_), 1.37);
  shell_.delegate->zoomIn();
  EXPECT_EQ(webkit_web_view_get_zoom_level(web_), 1.5);

  reopen("1.15");
  shell_.delegate->zoomIn();
  EXPECT_EQ(webkit_web_view_get_zoom_level(web_), 1.3);
}

TEST_F(Zoom, StoredValuesThatAreNotAUsableZoomOpenAtNormalSize) {
  struct Case {
    std::string stored;
    double applied;
  };
  const Case cases[] = {
      {"0", 1.0},      {"-2", 1.0},  {"nan", 1.0},   {"inf", 1.0},  {"zoom", 1.0}, {"1e308", 1.0},
      {"1e-300", 1.0}, {"3.0", 3.0}, {"0.25", 0.25}, {"1.4x", 1.0}, {"", 1.0},     {"+2", 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    reopen(c.stored);
    EXPECT_EQ(webkit_web_view_get_zoom_level(web_), c.applied);
    EXPECT_NEAR(drawnScale(), c.applied, 0.01 * c.applied);
    // Launching writes nothing back.
    EXPECT_EQ(readFile(settingsPath()),
              "[Sorvel Voiceover]\nSorvelVoiceoverZoom=" + c.stored + "\n");
  }
}

}  // namespace
}  // namespace sorvel::test
