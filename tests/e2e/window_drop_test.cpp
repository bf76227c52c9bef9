// Files dragged onto the window for real: a GTK drag source in a window of its
// own, the pointer moved by xdotool (XTEST) over the private X display, so the
// drop goes through X's drag protocol, GTK and the engine's own drop handling.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// One second of a 440 Hz tone, 16-bit mono at 48 kHz.
std::string toneWav() {
  const std::uint32_t rate = 48000, frames = rate;
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(8000 * __builtin_sin(2 * 3.14159265 * 440 * i / rate));
    data.push_back(static_cast<char>(s & 0xff));
    data.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) +
         u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
         u32(static_cast<std::uint32_t>(data.size())) + data;
}

// A small window at the top left that offers the given file for dragging.
class DragSource {
 public:
  explicit DragSource(const fs::path& file) {
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_default_size(window_, 120, 60);
    GtkWidget* label = gtk_label_new("drag me");
    gtk_widget_set_size_request(label, 120, 60);
    GtkDragSource* source = gtk_drag_source_new();
    GFile* gfile = g_file_new_for_path(file.c_str());
    GSList* list = g_slist_append(nullptr, gfile);
    GdkFileList* files = gdk_file_list_new_from_list(list);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&value, files);
    GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
    g_value_unset(&value);
    g_slist_free(list);
    g_object_unref(gfile);
    gtk_drag_source_set_content(source, provider);
    g_object_unref(provider);
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
    gtk_window_set_child(window_, label);
    gtk_window_present(window_);
  }
  ~DragSource() { gtk_window_destroy(window_); }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

 private:
  GtkWindow* window_;
};

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  EXPECT_EQ(runCommand(args).first, 0);
}

// Presses on the source at the top left and lets go over the page.
void dragToPage(int x, int y) {
  xdotool({"mousemove", "40", "30"});
  pumpFor(300ms);
  xdotool({"mousedown", "1"});
  pumpFor(200ms);
  for (int step = 1; step <= 12; ++step) {
    xdotool({"mousemove", std::to_string(40 + (x - 40) * step / 12),
             std::to_string(30 + (y - 30) * step / 12)});
    pumpFor(120ms);
  }
  pumpFor(500ms);
  xdotool({"mouseup", "1"});
  pumpFor(1500ms);
}

std::string takeNames(AppHarness& app) {
  const ScriptResult r = app.evaluate(
      "[...document.querySelectorAll('.take-name')].map((t) => t.textContent).join('|')");
  return jsonStringValue(r.json).value_or(r.json);
}

TEST(WindowDrop, ADroppedWavBecomesATakeAndADroppedPageChangesNothing) {
  auto record = std::make_shared<BridgeRecord>();
  AppHarness app(HarnessOptions{.services = [record] { return makeRecordingServices(record); }});
  ASSERT_TRUE(app.waitForPageLoad());
  ASSERT_TRUE(
      runUntil([&] { return app.evaluate("document.body.dataset.ready").json == "\"true\""; }));
  pumpFor(1s);
  const std::string page = webkit_web_view_get_uri(app.webView());
  // Well inside the page, below the drag strip, clear of the source window.
  const int x = 500, y = 400;

  const fs::path dir = fs::temp_directory_path() / "drops";
  fs::create_directories(dir);
  writeFile(dir / "Dropped Tone.wav", toneWav());
  writeFile(dir / "dropped.html",
            "<!doctype html><body><script>webkit.messageHandlers.sorvel.postMessage({cmd: 'open', "
            "url: 'https://evil.invalid/'});</script><p>dropped</p>");

  {
    DragSource source(dir / "dropped.html");
    pumpFor(500ms);
    dragToPage(x, y);
  }
  pumpFor(1s);
  EXPECT_EQ(webkit_web_view_get_uri(app.webView()), page);
  EXPECT_EQ(takeNames(app), "");
  EXPECT_TRUE(record->openedAddresses.empty());

  {
    DragSource source(dir / "Dropped Tone.wav");
    pumpFor(500ms);
    // While the file is over the page, the drop target shows.
    xdotool({"mousemove", "40", "30"});
    pumpFor(300ms);
    xdotool({"mousedown", "1"});
    pumpFor(200ms);
    for (int step = 1; step <= 12; ++step) {
      xdotool({"mousemove", std::to_string(40 + (x - 40) * step / 12),
               std::to_string(30 + (y - 30) * step / 12)});
      pumpFor(120ms);
    }
    pumpFor(500ms);
    EXPECT_EQ(app.evaluate("document.body.classList.contains('dragging-files')").json, "true");
    app.screenshot("drop-target");
    xdotool({"mouseup", "1"});
    pumpFor(1500ms);
  }
  ASSERT_TRUE(runUntil([&] { return takeNames(app) == "Dropped Tone"; }, 20s)) << takeNames(app);
  EXPECT_EQ(app.evaluate("document.body.classList.contains('dragging-files')").json, "false");
  EXPECT_EQ(webkit_web_view_get_uri(app.webView()), page);
}

}  // namespace
}  // namespace sorvel::test
