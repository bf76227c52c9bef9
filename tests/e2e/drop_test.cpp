// Real drops onto the window, made by an X drag source as a file manager makes
// them: files go through the toolkit's and the engine's drop path into the page.
// Audio becomes a take; anything else is ignored; no drop ever replaces the page.

#include <cmath>
#include <cstdint>
#include <string>

#include "integrations/file_url.hpp"
#include "shell_fixture.hpp"
#include "support/xdnd_source.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// 16-bit mono PCM: a 440 Hz tone of `seconds`.
std::string toneWav(double seconds, int rate = 48000) {
  const auto frames = std::uint32_t(seconds * rate);
  std::string out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
  };
  out += "RIFF";
  put(36 + frames * 2, 4);
  out += "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(std::uint32_t(rate), 4), put(std::uint32_t(rate) * 2, 4);
  put(2, 2), put(16, 2);
  out += "data";
  put(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i)
    put(std::uint16_t(std::int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
  return out;
}

std::string fileUri(const fs::path& path) { return integrations::fileURL(path.string()); }

class Drops : public ShellWindow {
 protected:
  XdndDrop drop(const std::vector<std::string>& uris) {
    return dropAs("text/uri-list", [&] {
      std::string list;
      for (const auto& u : uris) list += u + "\r\n";
      return list;
    }());
  }
  XdndDrop dropAs(const std::string& type, const std::string& data) {
    const auto [x, y] = surfacePoint(GTK_WIDGET(web_), gtk_widget_get_width(GTK_WIDGET(web_)) / 2.0,
                                     gtk_widget_get_height(GTK_WIDGET(web_)) / 2.0);
    return dropData(x11WindowOf(window_), x, y, type, data,
                    [] { g_main_context_iteration(nullptr, FALSE); });
  }

  std::string uri() { return webkit_web_view_get_uri(web_); }

  fs::path dropFolder() {
    const fs::path dir = fs::path(g_get_tmp_dir()) / "dropped";
    fs::create_directories(dir);
    return dir;
  }

  // The product's studio page, ready for use.
  void openStudio() {
    auto record = record_ = std::make_shared<BridgeRecord>();
    harness_ = std::make_unique<AppHarness>(
        HarnessOptions{.services = [record] { return makeRecordingServices(record); }});
    window_ = harness_->window();
    web_ = harness_->webView();
    app_ = harness_->application().gtk();
    ASSERT_TRUE(harness_->waitForPageLoad());
    ASSERT_TRUE(runUntil([this] { return eval("document.body.dataset.ready") == "true"; }, 20s));
    // What each drop brought into the page, for the failure messages.
    eval(
        "window.__drops = []; document.addEventListener('drop', (e) => window.__drops.push({"
        " types: [...e.dataTransfer.types], files: [...e.dataTransfer.files].map((f) =>"
        " `${f.name}:${f.type}:${f.size}`) }), true);"
        " window.addEventListener('sorvel-dropped-files', (e) => window.__drops.push("
        "{ announced: e.detail })), 'ok'");
  }
  std::string drops() { return eval("JSON.stringify(window.__drops)"); }
  std::string toasts() {
    return eval("[...document.querySelectorAll('.toast p')].map((t) => t.textContent).join('|')");
  }
  std::string takeNames() {
    return eval("[...document.querySelectorAll('.take-name')].map((t) => t.textContent).join('|')");
  }
};

TEST_F(Drops, AudioDroppedOnTheStudioBecomesATakeAndOtherFilesAreIgnored) {
  openStudio();
  const auto page = uri();
  const auto dir = dropFolder();
  writeFile(dir / "Sprecher Take.wav", toneWav(1.5));
  writeFile(dir / "page.html",
            "<!doctype html><script>document.title='replaced'</script><p>outside</p>");
  writeFile(dir / "notes.txt", "notes");

  const auto result = drop(
      {fileUri(dir / "Sprecher Take.wav"), fileUri(dir / "page.html"), fileUri(dir / "notes.txt")});
  ASSERT_TRUE(result.accepted) << result.error;
  EXPECT_TRUE(result.dataRead);
  EXPECT_TRUE(result.finished) << result.error;
  ASSERT_TRUE(runUntil([this] { return takeNames() == "Sprecher Take"; }, 30s))
      << "takes: " << takeNames() << " drops: " << drops() << " toasts: " << toasts();
  // 1.5 s at 48 kHz, in the take's own format.
  EXPECT_EQ(eval("document.getElementById('take-meta').textContent"),
            "00:01.5 · 48 kHz · 16 Bit · Mono");
  runFor(1s);
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(takeNames(), "Sprecher Take");
  EXPECT_EQ(eval("document.title === 'replaced'"), "false");

  // Files that are not audio alone: the drop is taken and nothing happens.
  const auto other = drop({fileUri(dir / "page.html"), fileUri(dir / "notes.txt")});
  EXPECT_TRUE(other.finished) << other.error;
  runFor(1s);
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(takeNames(), "Sprecher Take");
}

// A page that does not handle drops at all. Files go to the page as an event
// it may ignore; links and addresses dragged from a browser reach the engine,
// whose default would load them in the window: the window keeps its page.
TEST_F(Drops, NothingDroppedReplacesAPageThatIgnoresDrops) {
  open(
      "<!doctype html><title>stays</title><body style='height:100vh'>"
      "<script>window.marker = 'still here'; window.announced = 0;"
      "addEventListener('sorvel-dropped-files', () => announced++)</script></body>");
  const auto page = uri();
  const auto dir = dropFolder();
  writeFile(dir / "page.html", "<!doctype html><title>replaced</title><p>outside</p>");
  const auto outside = fileUri(dir / "page.html");

  struct Case {
    std::string type, data;
  };
  for (const auto& [type, data] : std::vector<Case>{
           {"text/uri-list", outside + "\r\n"},
           {"_NETSCAPE_URL", outside + "\nOutside page"},
           {"_NETSCAPE_URL", "https://example.invalid/landing.html\nLanding"},
           {"text/plain;charset=utf-8", "https://example.invalid/landing.html"},
           {"text/html", "<a href='" + outside + "'>outside</a>"},
       }) {
    const auto result = dropAs(type, data);
    EXPECT_TRUE(result.entered) << type << ": " << result.error;
    runFor(1s);
    EXPECT_EQ(uri(), page) << type << " " << data;
    EXPECT_EQ(eval("window.marker"), "still here") << type << " " << data;
    EXPECT_EQ(eval("document.title"), "stays") << type << " " << data;
  }
  // The file came as the window's own event; the rest went through the engine.
  EXPECT_EQ(eval("String(window.announced)"), "1");
  // Web links go nowhere either: not to the desktop's browser.
  EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace sorvel::test
