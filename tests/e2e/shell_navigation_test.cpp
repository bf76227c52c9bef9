// Link clicks and new-window requests: web addresses go to the desktop's browser,
// the page stays, and no second window ever opens.

#include <sys/stat.h>

#include <string>

#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

// The top padding keeps the links below the drag strip, where a click reaches the page.
constexpr const char* linksPage =
    "<!doctype html><body style='margin:0;padding-top:120px;font:20px sans-serif'>"
    "<p><a id=https href='https://example.org/a?x=1'>https</a></p>"
    "<p><a id=http href='http://example.org/b'>http</a></p>"
    "<p><a id=blank target=_blank href='https://example.org/c'>blank</a></p>"
    "<p><a id=mail href='mailto:info@example.org'>mail</a></p>"
    "<p><a id=local href='other.html'>local</a></p>"
    "</body>";

class Navigation : public ShellWindow {
 protected:
  void SetUp() override {
    ShellWindow::SetUp();
    // A default browser that records what it was asked to open.
    const std::string home = g_get_home_dir();
    recordFile_ = home + "/opened.txt";
    // Clears what an earlier test recorded, so an empty record means that no browser has started
    // yet.
    g_remove(recordFile_.c_str());
    const std::string script = home + "/record-uri.sh";
    // Appends one line per launch, so a link opened twice shows as two lines instead of
    // overwriting the first.
    writeFile(script, "#!/bin/sh\necho \"$1\" >> \"" + recordFile_ + "\"\n");
    chmod(script.c_str(), 0755);
    const std::string apps = std::string(g_get_user_data_dir()) + "/applications";
    g_mkdir_with_parents(apps.c_str(), 0755);
    writeFile(apps + "/sorvel-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                  " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
    writeFile(std::string(g_get_user_config_dir()) + "/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=sorvel-test-browser.desktop\n"
              "x-scheme-handler/http=sorvel-test-browser.desktop\n");
  }

  // Has the page report the element's centre as "x y", splits that at the space and clicks there
  // with the real pointer. Page and widget coordinates match only at zoom 1.
  void clickElement(const std::string& id) {
    const std::string rect = eval("(()=>{const r=document.getElementById('" + id +
                                  "').getBoundingClientRect();return (r.left+r.width/2)+' '+"
                                  "(r.top+r.height/2)})()");
    const auto space = rect.find(' ');
    clickAt(GTK_WIDGET(web_), std::stod(rect.substr(0, space)), std::stod(rect.substr(space + 1)));
  }

  // Gives an empty string until the script has created the file.
  std::string recorded() { return readFile(recordFile_).value_or(""); }
  std::string pageUri() { return webkit_web_view_get_uri(web_); }
  // Counts all of GTK's toplevels, so tests compare with the count taken before the click.
  guint windows() { return g_list_model_get_n_items(gtk_window_get_toplevels()); }

  std::string recordFile_;
};

TEST_F(Navigation, WebLinksOpenInTheDefaultBrowserAndThePageStays) {
  // The real hand-off is needed here: with recording on, the address would end in opened() and the
  // script would never run.
  open(linksPage, /*recordDesktop=*/false);
  const std::string start = pageUri();
  clickElement("https");
  ASSERT_TRUE(runUntil([this] { return !recorded().empty(); }, 10s)) << "browser never started";
  // Leaves time for a second launch, which the exact comparison would then reveal as an extra
  // line.
  runFor(500ms);
  EXPECT_EQ(recorded(), "https://example.org/a?x=1\n");
  EXPECT_EQ(pageUri(), start);

  clickElement("http");
  EXPECT_TRUE(runUntil(
      [this] { return recorded() == "https://example.org/a?x=1\nhttp://example.org/b\n"; }, 10s))
      << recorded();
  EXPECT_EQ(pageUri(), start);
}

TEST_F(Navigation, BlankTargetOpensTheBrowserOnceAndNoWindow) {
  open(linksPage, /*recordDesktop=*/false);
  const guint before = windows();
  clickElement("blank");
  ASSERT_TRUE(runUntil([this] { return !recorded().empty(); }, 10s));
  // A new-window request could be handled both as a link and as a window, so the wait lets a
  // duplicate arrive before the record and the windows are checked.
  runFor(1s);
  EXPECT_EQ(recorded(), "https://example.org/c\n");
  EXPECT_EQ(windows(), before);
}

TEST_F(Navigation, ScriptWindowsWithoutAPressOpenNothingAnywhere) {
  open(linksPage);
  const guint before = windows();
  // These calls come from a script and not from a click. String() makes the null result comparable
  // as text.
  EXPECT_EQ(eval("String(window.open('https://example.org/w'))"), "null");
  EXPECT_EQ(eval("String(window.open())"), "null");
  EXPECT_EQ(eval("String(window.open(''))"), "null");
  runFor(500ms);
  // Not in the app, and not on the desktop either: no user asked for it.
  EXPECT_TRUE(opened().empty()) << opened().front();
  EXPECT_EQ(windows(), before);
}

TEST_F(Navigation, OtherLinksStayInTheView) {
  open(linksPage);
  const std::string start = pageUri();
  // A marker in the page's memory. A reload would keep the address but lose this value, so finding
  // 42 later shows that the document was never replaced.
  eval("window.kept = 42");
  clickElement("mail");
  runFor(1s);
  EXPECT_TRUE(opened().empty()) << opened().front();
  // The engine cannot show it; the studio page and its state stay, no error page.
  EXPECT_EQ(pageUri(), start);
  EXPECT_EQ(eval("String(window.kept)"), "42");
  clickElement("local");
  // The relative link resolves to the other.html that open() wrote beside the start page.
  EXPECT_TRUE(runUntil([this] { return pageUri().ends_with("/other.html"); }, 5s)) << pageUri();
  EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace sorvel::test
