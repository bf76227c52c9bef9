// Main-loop stalls under floods, measured from outside the window: a second X
// connection on its own thread sends the window _NET_WM_PING every 20 ms and
// times each answer, which GTK gives from its main loop. Phases: the idle
// window (the reference, same run), then the app's page flooding the bridge
// (2,000 saves, 300 opens, 100 hand-offs, 100 notifications), a frame of the
// page calling alert 1,000 times, 300 scripted link clicks and 300 files
// dropped at once (text files: the shell opens and announces each, the
// studio imports none).
// Run: tests/support/with-desktop.sh build/<dir>/bin/main_loop_ping_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gtk/bench_support.hpp"
#include "gtk/window_pinger.hpp"
#include "support/app_harness.hpp"
#include "support/main_loop_wait.hpp"
#include "support/xdnd_source.hpp"

using namespace std::chrono_literals;

namespace {

struct Phase {
  const char* name;
  std::string script;              // async function body run in the app's page
  std::function<void()> before{};  // run first, with the pinger already timing
};

// Drops `count` small files from a drag source of its own onto the middle of the view.
void dropFiles(GtkWindow* window, GtkWidget* view, int count) {
  const std::filesystem::path dir = std::filesystem::path(g_get_tmp_dir()) / "bench-drop";
  std::filesystem::create_directories(dir);
  std::vector<std::string> uris;
  for (int i = 0; i < count; ++i) {
    const auto file = dir / ("note-" + std::to_string(i) + ".txt");
    std::ofstream(file) << std::string(1024, 'n');
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    uris.emplace_back(uri);
    g_free(uri);
  }
  double wx = 0, wy = 0, sx = 0, sy = 0;
  gtk_widget_translate_coordinates(view, GTK_WIDGET(window), gtk_widget_get_width(view) / 2.0,
                                   gtk_widget_get_height(view) / 2.0, &wx, &wy);
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  const auto dropped = sorvel::test::dropUriList(
      sorvel::bench::x11WindowOf(window), static_cast<int>(wx + sx), static_cast<int>(wy + sy),
      uris, [] { g_main_context_iteration(nullptr, FALSE); }, 60);
  if (!dropped.finished) std::fprintf(stderr, "drop did not finish: %s\n", dropped.error.c_str());
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  sorvel::test::AppHarness app(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  if (!app.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  GtkWindow* window = app.window();
  sorvel::test::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 10s);
  sorvel::bench::WindowPinger pinger(sorvel::bench::x11WindowOf(window));
  if (!pinger.ok()) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const std::string post =
      "const post = (m) => webkit.messageHandlers.sorvel.postMessage(m)"
      ".then(() => 'ok', (e) => e.message);";
  const std::string counted =
      "const r = await Promise.all(all); const c = {};"
      " for (const x of r) c[x] = (c[x] || 0) + 1; return c;";
  auto flood = [&](int n, const std::string& message) {
    return post + "const all = []; for (let i = 0; i < " + std::to_string(n) +
           "; i++) all.push(post(" + message + "));" + counted;
  };
  const Phase phases[] = {
      {"idle window (reference)", "await new Promise((r) => setTimeout(r, 3000)); return 'idle';"},
      {"2000 saves", flood(2000, "{cmd: 'save', name: 'ping-' + i + '.wav', b64: 'AAAA'}")},
      {"300 opens", flood(300, "{cmd: 'open', url: 'https://example.invalid/' + i}")},
      {"100 hand-offs", flood(100, "{cmd: 'finalcut', path: '/tmp/x' + i + '.wav'}")},
      {"100 notifications", flood(100, "{cmd: 'notify', body: String(i)}")},
      {"1000 alerts in a frame",
       "const f = document.createElement('iframe'); f.srcdoc = '<p>x</p>';"
       " await new Promise((r) => { f.onload = r; document.body.append(f); });"
       " for (let i = 0; i < 1000; i++) f.contentWindow.alert('x' + i); f.remove(); return "
       "'done';"},
      {"300 scripted link clicks",
       "for (let i = 0; i < 300; i++) { const a = document.createElement('a');"
       " a.href = 'https://example.invalid/' + i; a.target = '_blank'; document.body.append(a);"
       " a.click(); a.remove(); } await new Promise((r) => setTimeout(r, 1000)); return 'done';"},
      {"300 files dropped",
       "while (!window.__benchDrops.length) await new Promise((r) => setTimeout(r, 10));"
       " return window.__benchDrops[0] + ' announced';",
       [&] { dropFiles(window, GTK_WIDGET(app.webView()), 300); }},
  };
  app.evaluate(
      "window.__benchDrops = []; addEventListener('sorvel-dropped-files',"
      " (e) => __benchDrops.push(e.detail.files.length)); 'ok'");
  // The first paint and the page's start-up are not part of any phase.
  sorvel::test::runFor(3s);
  std::printf("main-loop answer to _NET_WM_PING every 20 ms (ms)\n");
  double reference = 0;
  bool stalled = false;
  for (const auto& phase : phases) {
    pinger.take();
    if (phase.before) phase.before();
    const auto result = app.callAsync(phase.script, 600s);
    // Pings sent while the last answers were on their way are answered soon.
    sorvel::test::runFor(200ms);
    auto samples = pinger.take();
    const double worst = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
    const long over =
        std::count_if(samples.begin(), samples.end(), [](double v) { return v > 50; });
    const auto s = sorvel::bench::spread(samples);
    if (reference == 0) reference = std::max(worst, 0.001);
    stalled = stalled || worst > 50;
    std::printf(
        "  %-26s pings %4zu  median %6.2f  p99 %7.2f  max %7.2f (%.1fx idle)  >50 ms: %ld\n",
        phase.name, samples.size(), s.median, s.p99, worst, worst / reference, over);
    std::printf("    page: %s\n", result.ok ? result.json.c_str() : "(no answer)");
  }
  std::printf("target: no answer slower than 50 ms: %s\n", stalled ? "MISSED" : "met");
  return 0;
}
