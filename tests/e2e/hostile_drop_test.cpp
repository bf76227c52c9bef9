// Dropped files that change after the drop: the page reads exactly what was
// dropped, or hears clearly that it cannot; the window never waits on them.

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtk/support/main_loop_work.hpp"
#include "integrations/file_url.hpp"
#include "shell_fixture.hpp"
#include "support/xdnd_source.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// A page that keeps what each drop announced and reads an address on request.
constexpr const char* dropPage = R"HTML(<!doctype html><body style="height:100vh;margin:0"><script>
  window.drops = [];
  window.refusals = [];
  addEventListener("sorvel-dropped-files", (e) => {
    drops.push(e.detail.files);
    if ("error" in e.detail) refusals.push(e.detail.error);
  });
  // Length and first bytes of an address, or the reason it could not be read.
  window.readAll = async (url) => {
    try {
      const r = await fetch(url);
      if (!r.ok) return "status " + r.status;
      const bytes = new Uint8Array(await r.arrayBuffer());
      return bytes.length + ":" + String.fromCharCode(...bytes.slice(0, 8));
    } catch (e) { return "failed"; }
  };
</script></body>)HTML";

class HostileDrops : public ShellWindow {
 protected:
  void SetUp() override {
    ShellWindow::SetUp();
    open(dropPage);
    dir_ = fs::path(g_get_tmp_dir()) / "dropped";
    fs::create_directories(dir_);
  }
  XdndDrop drop(const std::vector<fs::path>& files) {
    std::vector<std::string> uris;
    for (const auto& f : files) uris.push_back(integrations::fileURL(f.string()));
    const auto [x, y] = surfacePoint(GTK_WIDGET(web_), 300, 300);
    return dropUriList(
        x11WindowOf(window_), x, y, uris, [] { g_main_context_iteration(nullptr, FALSE); }, 30);
  }
  int dropCount() { return std::stoi(eval("String(drops.length)")); }
  std::string read(const std::string& url) {
    const ScriptResult r = harness_->callAsync("return await readAll(" + url + ");", 30s);
    return r.ok ? r.text : "<error: " + r.error + ">";
  }
  // The address of the n-th file of the last drop, as script text.
  std::string urlOf(int n) { return "drops[drops.length - 1][" + std::to_string(n) + "].url"; }

  fs::path dir_;
};

TEST_F(HostileDrops, WhatTakesADroppedFilesPlaceIsNeverServed) {
  const std::string announced(4100, 'A');
  writeFile(dir_ / "secret.txt", "somebody else's secret");
  const std::vector<std::string> replacements = {"fifo", "zero", "link", "other", "removed"};
  std::vector<fs::path> files;
  for (const auto& r : replacements) {
    files.push_back(dir_ / (r + ".wav"));
    writeFile(files.back(), announced);
  }
  ASSERT_TRUE(drop(files).finished);
  ASSERT_TRUE(runUntil([&] { return dropCount() == 1; }, 20s));
  EXPECT_EQ(eval("drops[0].map((f) => f.size).join(',')"), "4100,4100,4100,4100,4100");
  // Each path is swapped after the drop, before the page reads it.
  for (const auto& f : files) fs::remove(f);
  ASSERT_EQ(::mkfifo(files[0].c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", files[1]);
  fs::create_symlink(dir_ / "secret.txt", files[2]);
  writeFile(files[3], "short");
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    SCOPED_TRACE(replacements[i]);
    // The file that was dropped, whole; not the pipe (which would block),
    // the endless device, the other file or nothing.
    EXPECT_EQ(read(urlOf(static_cast<int>(i))), "4100:AAAAAAAA");
  }
  // The window answered all along: it still runs script at once.
  EXPECT_EQ(eval("'alive'"), "alive");
}

TEST_F(HostileDrops, AFileThatShrinksAfterTheDropEndsItsReadWithAnError) {
  const fs::path file = dir_ / "take.wav";
  writeFile(file, std::string(100000, 'B'));
  ASSERT_TRUE(drop({file}).finished);
  ASSERT_TRUE(runUntil([&] { return dropCount() == 1; }, 20s));
  fs::resize_file(file, 10);
  EXPECT_EQ(read(urlOf(0)), "failed");
}

TEST_F(HostileDrops, EveryFileOfALargeDropStaysReadableUntilTheNextDrop) {
  std::vector<fs::path> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(dir_ / ("take-" + std::to_string(i) + ".wav"));
    writeFile(files.back(), "RIFF" + std::to_string(i));
  }
  ASSERT_TRUE(drop(files).finished);
  ASSERT_TRUE(runUntil([&] { return dropCount() == 1; }, 30s));
  ASSERT_EQ(eval("String(drops[0].length)"), "300");
  // The first and the last, and all between, in one go.
  const ScriptResult all = harness_->callAsync(
      "const out = []; for (const f of drops[0]) out.push(await readAll(f.url));"
      " return out.filter((r, i) => r !== (4 + String(i).length) + ':RIFF' + i).length;",
      60s);
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.json, "0");
  // The next drop replaces them.
  const std::string first = eval("drops[0][0].url");
  ASSERT_TRUE(drop({files[0]}).finished);
  ASSERT_TRUE(runUntil([&] { return dropCount() == 2; }, 20s));
  EXPECT_EQ(read("'" + first + "'"), "failed");
  EXPECT_EQ(read(urlOf(0)), "5:RIFF0");
}

// Lets the test hold up a queue's thread, as a network file system that does
// not answer holds up an open.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST_F(HostileDrops, DropsWaitingForTheirFilesNeverHoldUpTheWindowAndAFloodIsRefused) {
  close();
  auto gate = std::make_shared<Gate>();
  // Opened again at the end of this scope, also when an assertion fails, so
  // the queue's thread can end with the window.
  const std::shared_ptr<void> reopen(nullptr, [gate](void*) { gate->open(); });
  // Room for two: the held job and the first drop.
  fileOpens_ = gtk::makeMainLoopWorkQueue(2);
  ASSERT_TRUE(fileOpens_->submit([gate] {
    gate->wait();
    return bridge::WorkQueue::Continuation();
  }));
  open(dropPage);
  const fs::path first = dir_ / "first.wav";
  const fs::path second = dir_ / "second.wav";
  writeFile(first, "RIFFfirst");
  writeFile(second, "RIFFsecond");

  ASSERT_TRUE(drop({first}).finished);
  // The drop ended and the page runs script while the file waits to be opened.
  EXPECT_EQ(eval("String(drops.length)"), "0");
  ASSERT_TRUE(drop({second}).finished);
  ASSERT_TRUE(runUntil([&] { return dropCount() == 1; }, 20s));
  EXPECT_EQ(eval("JSON.stringify([drops[0], refusals])"),
            "[[],[\"Die abgelegten Dateien werden nicht geöffnet: frühere Ablagen werden noch "
            "geöffnet. Bitte einen Moment warten und es noch einmal ablegen.\"]]");

  gate->open();
  ASSERT_TRUE(runUntil([&] { return dropCount() == 2; }, 20s));
  EXPECT_EQ(eval("drops[1].map((f) => f.name + ':' + f.size).join(',')"), "first.wav:9");
  EXPECT_EQ(read(urlOf(0)), "9:RIFFfirs");
}

}  // namespace
}  // namespace sorvel::test
