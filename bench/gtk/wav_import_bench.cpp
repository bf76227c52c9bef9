// Importing a long WAV the way the user does ("Datei importieren"): a 60-minute
// 48 kHz stereo 16-bit file of speech-like noise, built in the page as a File,
// chosen, and timed until the take is listed (playable and editable) and until
// its loudness shows. References from the same run: the engine's own read of
// the same bytes (the File in 8 MiB slices) and ffmpeg's ebur128=peak=true on
// the same file, saved to disk by the page. Also the process tree's PSS growth
// during the import against the file's size, and the page's longest
// main-thread stall (a 10 ms timer). SORVEL_BENCH_MINUTES sets the length.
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

// The file, encoded slice by slice into Blob parts: bursts of filtered noise
// with pauses, like speech, so loudness gating and true peak have work to do.
std::string makeFile(int minutes) {
  return R"JS(
    const { PCM16, WavEncoder, wavHeader } = await import("./js/audio/wav.js");
    const rate = 48000, frames = rate * 60 * )JS" +
         std::to_string(minutes) + R"JS(, slice = 1 << 20;
    const encoder = new WavEncoder(PCM16, 2);
    const left = new Float32Array(slice), right = new Float32Array(slice);
    const parts = [wavHeader(PCM16, 2, rate, frames)];
    let seed = 1, lp = 0;
    const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296);
    for (let from = 0; from < frames; from += slice) {
      const n = Math.min(slice, frames - from);
      for (let i = 0; i < n; i++) {
        const t = (from + i) / rate;
        const envelope = Math.max(0, Math.sin(t * 2.1) * Math.sin(t * 0.37));
        lp += 0.25 * (random() * 2 - 1 - lp);
        left[i] = 0.6 * envelope * lp;
        right[i] = 0.45 * envelope * lp;
      }
      parts.push(new Blob([encoder.encode([left, right], 0, n)]));
    }
    window.benchFile = new File(parts, "Lesung.wav", { type: "audio/wav" });
    return window.benchFile.size;)JS";
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  sorvel::test::AppHarness harness(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  app = &harness;
  if (!harness.waitForPageLoad(60s) ||
      !sorvel::test::runUntil(
          [] {
            return callNumber("return document.body.dataset.ready === 'true' ? 1 : 0;", 5s) == 1.0;
          },
          30s)) {
    std::fprintf(stderr, "studio did not load\n");
    return 1;
  }
  const char* env = std::getenv("SORVEL_BENCH_MINUTES");
  const int minutes = env ? std::max(1, std::atoi(env)) : 60;
  const auto size = callNumber(makeFile(minutes), 900s);
  if (!size) {
    std::fprintf(stderr, "could not build the file\n");
    return 1;
  }
  const auto saved = harness.callAsync(R"JS(
    const { saveBytes } = await import("./js/platform/bridge.js");
    return await saveBytes("bench-import.wav", window.benchFile);)JS",
                                       900s);
  if (!saved.ok) {
    std::fprintf(stderr, "could not save the file\n");
    return 1;
  }

  // The engine's own read of the same bytes.
  const auto readMs = callNumber(R"JS(
    const file = window.benchFile, step = 8 * 1024 * 1024;
    const t0 = performance.now();
    for (let at = 0; at < file.size; at += step) await file.slice(at, at + step).arrayBuffer();
    return performance.now() - t0;)JS",
                                 900s);

  // ffmpeg's loudness of the same file; its output is not needed, only its time.
  const auto ebur128Start = std::chrono::steady_clock::now();
  const char* argv[] = {
      "ffmpeg",          "-nostats",          "-v", "error", "-i", saved.text.c_str(),
      "-filter_complex", "ebur128=peak=true", "-f", "null",  "-",  nullptr};
  gint ffmpegStatus = -1;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                            G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, nullptr, &ffmpegStatus, nullptr);
  const double ebur128 = seconds(ebur128Start);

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
    return `${listed - t0} ${measured - t0} ${window.benchStall} ${$("loudness-integrated").textContent}`;)JS",
                                       1800s);
  const long peakKb = sampler.stop();
  fs::remove(saved.text);
  double importMs = 0, loudnessMs = 0, stallMs = 0;
  char shown[64] = {};
  if (!times.ok || std::sscanf(times.text.c_str(), "%lf %lf %lf %63[^\n]", &importMs, &loudnessMs,
                               &stallMs, shown) < 3) {
    std::fprintf(stderr, "import did not finish\n");
    return 1;
  }
  std::printf("%d min 48 kHz stereo 16-bit WAV, %.0f MB, chosen as a file\n", minutes, *size / 1e6);
  std::printf("engine's read of the same bytes (8 MiB slices): %.2f s\n",
              readMs.value_or(-1) / 1000);
  std::printf("import until the take is listed: %.2f s = %.2fx the read (target <= 2x)\n",
              importMs / 1000, importMs / readMs.value_or(1));
  std::printf(
      "loudness shown (%s) %.2f s after choosing; ffmpeg ebur128=peak=true %.2f s%s: "
      "ratio %.2fx (target <= 1x)\n",
      shown, loudnessMs / 1000, ebur128, !ran || ffmpegStatus ? " (failed)" : "",
      loudnessMs / 1000 / ebur128);
  std::printf("longest main-thread stall during the import: %.0f ms (target <= 50 ms)\n", stallMs);
  std::printf(
      "process tree PSS: before %.0f MB, peak %.0f MB, growth %.2fx the file size "
      "(target <= 1.5x)\n",
      idleKb / 1024.0, peakKb / 1024.0, (peakKb - idleKb) * 1024.0 / *size);
  std::printf("  by process at the peak (MB):");
  for (const auto& [program, kb] : sampler.peakByProgram())
    std::printf("  %s %.0f", program.c_str(), kb / 1024.0);
  std::printf("\n");
  return 0;
}
