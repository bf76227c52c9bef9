// Importing a long WAV the way the user does ("Datei importieren"): a 60-minute
// 48 kHz stereo 16-bit file of speech-like noise, built in the page as a File,
// chosen, and timed until the take is listed (playable and editable) and until
// its loudness shows. References from the same run: the engine's own read of
// the same bytes (the File in 8 MiB slices) and ffmpeg's ebur128=peak=true on
// the same file, saved to disk by the page. Also the process tree's PSS growth
// during the import against the file's size, and the page's longest
// main-thread stall (a 10 ms timer). SORVEL_BENCH_MINUTES sets the length;
// SORVEL_BENCH_WEB_ROOT serves the page from another folder holding
// sorvel-voiceover/ (an older checkout's web/), to set two versions side by side.
// Run: tests/support/with-desktop.sh build/<dir>/bin/wav_import_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"
#include "support/main_loop_wait.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

sorvel::test::AppHarness* app = nullptr;

std::optional<double> callNumber(const std::string& body, std::chrono::milliseconds timeout) {
  return sorvel::bench::callNumber(*app, body, timeout);
}

}  // namespace

int main() {
  sorvel::test::HarnessOptions options{.applicationId = "de.sorvel.Voiceover.Bench"};
  if (const char* root = std::getenv("SORVEL_BENCH_WEB_ROOT"); root && *root)
    options.webRoot = root;
  sorvel::test::AppHarness harness(options);
  app = &harness;
  if (!sorvel::bench::studioReady(harness)) {
    std::fprintf(stderr, "studio did not load\n");
    return 1;
  }
  const int minutes = sorvel::bench::benchMinutes();
  const auto wav = sorvel::bench::makeBenchWav(harness, minutes);
  if (!wav) {
    std::fprintf(stderr, "could not build the file\n");
    return 1;
  }

  callNumber(R"JS(
    window.benchStall = 0;
    let last = performance.now();
    window.benchTimer = setInterval(() => {
      const now = performance.now();
      window.benchStall = Math.max(window.benchStall, now - last - 10);
      last = now;
    }, 10);
    return 0;)JS",
             5s);
  const long idleKb = sorvel::bench::treePssKb(getpid());
  sorvel::bench::PeakPss sampler;
  const auto times = harness.callAsync(R"JS(
    const $ = (id) => document.getElementById(id);
    const imported = () => [...document.querySelectorAll(".toast p")].some((p) => p.textContent.endsWith("importiert."));
    const until = (check) => new Promise((resolve) => {
      const poll = () => (check() ? resolve(performance.now()) : setTimeout(poll, 5));
      poll();
    });
    const list = new DataTransfer();
    list.items.add(window.benchFile);
    const t0 = performance.now();
    $("file-input").files = list.files;
    $("file-input").dispatchEvent(new Event("change"));
    const listed = await until(imported);
    const measured = await until(() => $("take-loudness")?.dataset.state === "measured");
    clearInterval(window.benchTimer);
    // The page's own marks: parts stored, take committed, take listed.
    const mark = (name) => performance.getEntriesByName(name).filter((m) => m.startTime >= t0).map((m) => m.startTime - t0)[0] ?? -1;
    window.benchStages = ["wav-import:stored", "wav-import:committed", "import:listed"].map(mark).join(" ");
    return `${listed - t0} ${measured - t0} ${window.benchStall} ${$("loudness-integrated").textContent}`;)JS",
                                       1800s);
  const long peakKb = sampler.stop();
  double importMs = 0, loudnessMs = 0, stallMs = 0;
  char shown[64] = {};
  if (!times.ok || std::sscanf(times.text.c_str(), "%lf %lf %lf %63[^\n]", &importMs, &loudnessMs,
                               &stallMs, shown) < 3) {
    std::fprintf(stderr, "import did not finish\n");
    return 1;
  }
  std::printf("%d min 48 kHz stereo 16-bit WAV, %.0f MB, chosen as a file\n", minutes,
              wav->bytes / 1e6);
  std::printf("engine's read of the same bytes (8 MiB slices): %.2f s\n",
              wav->readMs.value_or(-1) / 1000);
  std::printf("import until the take is listed: %.2f s = %.2fx the read (target <= 2x)\n",
              importMs / 1000, importMs / wav->readMs.value_or(1));
  std::printf(
      "loudness shown (%s) %.2f s after choosing; ffmpeg ebur128=peak=true %.2f s%s: "
      "ratio %.2fx (target <= 1x)\n",
      shown, loudnessMs / 1000, wav->ebur128Seconds.value_or(-1),
      wav->ebur128Seconds ? "" : " (failed)", loudnessMs / 1000 / wav->ebur128Seconds.value_or(1));
  std::printf("longest main-thread stall during the import: %.0f ms (target <= 50 ms)\n", stallMs);
  const auto stages = harness.callAsync("return window.benchStages;", 10s);
  double stored = -1, committed = -1, listed = -1;
  if (stages.ok &&
      std::sscanf(stages.text.c_str(), "%lf %lf %lf", &stored, &committed, &listed) == 3) {
    std::printf(
        "  of it: parts stored %.2f s, take committed +%.0f ms, listed +%.0f ms, "
        "toast seen +%.0f ms\n",
        stored / 1000, committed - stored, listed - committed, importMs - listed);
  }
  std::printf(
      "process tree PSS: before %.0f MB, peak %.0f MB, growth %.2fx the file size "
      "(target <= 1.5x)\n",
      idleKb / 1024.0, peakKb / 1024.0, (peakKb - idleKb) * 1024.0 / wav->bytes);
  std::printf("  by process at the peak (MB):");
  for (const auto& [program, kb] : sampler.peakByProgram())
    std::printf("  %s %.0f", program.c_str(), kb / 1024.0);
  std::printf("\n");
  return 0;
}
