// Binary save from the page: 1-, 10- and 60-minute takes (48 kHz stereo 16-bit,
// a Blob the page built from typed-array pieces) saved with bridge.saveBytes,
// timed in the page from the call until the promise resolves, against plain
// write+fsync of as many bytes into the same folder and against the base64
// "save" path (the page's own base64 encoder plus the bridge), in the same run.
// Also the peak PSS of the whole process tree during the 60-minute save
// against idle. Run: tests/support/with-desktop.sh build/<dir>/bin/byte_save_bench
// (SORVEL_BENCH_BASE64_60=1 also times base64 for 60 minutes, about 3 minutes;
// SORVEL_BENCH_ONLY=<minutes> runs one take; SORVEL_BENCH_STAGES=1 splits every take's time).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/naming.hpp"
#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

sorvel::test::AppHarness* app = nullptr;

std::optional<double> callNumber(const std::string& body, std::chrono::milliseconds timeout) {
  return sorvel::bench::callNumber(*app, body, timeout);
}

const char* pageModules = R"JS(
  const base = new URL("js/", location.href).href;
  const { saveBytes, saveFile } = await import(base + "platform/bridge.js");
  const { toBase64 } = await import(base + "platform/base64.js");
)JS";

// The take as a Blob of 1 MiB pieces, each copied from one reused Int16Array.
std::string makeTake(std::uint64_t bytes) {
  return R"JS(
    const piece = new Int16Array(1 << 19);
    const parts = [];
    for (let left = )JS" +
         std::to_string(bytes) + R"JS(, k = 0; left > 0; ++k) {
      const n = Math.min(left, piece.byteLength);
      for (let i = 0; i < piece.length; ++i) piece[i] = (k * 7919 + i * 13) & 0x7fff;
      parts.push(new Blob([new Uint8Array(piece.buffer, 0, n)]));
      left -= n;
    }
    window.benchTake = new Blob(parts, { type: "audio/wav" });
    return window.benchTake.size;)JS";
}

double timeBinary(const std::string& name) {
  const auto ms = callNumber(std::string(pageModules) + R"JS(
    const t0 = performance.now();
    const path = await saveBytes(")JS" +
                                 name + R"JS(", window.benchTake);
    const t1 = performance.now();
    if (!path.endsWith(")JS" + name +
                                 R"JS(")) throw new Error("path " + path);
    return t1 - t0;)JS",
                             600s);
  return ms ? *ms / 1000 : -1;
}

double timeBase64(const std::string& name) {
  const auto ms = callNumber(std::string(pageModules) + R"JS(
    const t0 = performance.now();
    const b64 = await toBase64(new Uint8Array(await window.benchTake.arrayBuffer()));
    const path = await saveFile(")JS" +
                                 name + R"JS(", b64);
    const t1 = performance.now();
    if (!path.endsWith(")JS" + name +
                                 R"JS(")) throw new Error("path " + path);
    return t1 - t0;)JS",
                             900s);
  return ms ? *ms / 1000 : -1;
}

// Where the time goes: reading the take's Blob slice by slice alone, and the
// channel alone with one reused 8 MiB buffer; MB/s of each.
void printStages(std::uint64_t bytes) {
  const auto read = callNumber(R"JS(
    const take = window.benchTake, step = 8 * 1024 * 1024;
    const t0 = performance.now();
    for (let at = 0; at < take.size; at += step) await take.slice(at, at + step).arrayBuffer();
    return performance.now() - t0;)JS",
                               600s);
  const auto streamed = callNumber(R"JS(
    const reader = window.benchTake.stream().getReader();
    const t0 = performance.now();
    for (let r = await reader.read(); !r.done; r = await reader.read());
    return performance.now() - t0;)JS",
                                   600s);
  const auto channel = callNumber(R"JS(
    const size = window.benchTake.size, step = 8 * 1024 * 1024, piece = new Uint8Array(step);
    const t0 = performance.now();
    const token = await sorvelBytes.begin("bench-channel.wav");
    for (let at = 0; at < size; at += step)
      await sorvelBytes.write(token, piece.subarray(0, Math.min(step, size - at)));
    await sorvelBytes.abort(token);
    return performance.now() - t0;)JS",
                                  600s);
  const auto rate = [&](std::optional<double> ms) { return ms ? bytes / 1e3 / *ms : -1.0; };
  std::printf(
      "  stages: Blob slices read %.0f MB/s, Blob stream read %.0f MB/s, channel alone (no fsync) "
      "%.0f MB/s\n",
      rate(read), rate(streamed), rate(channel));
}

double median(std::vector<double> v) { return sorvel::bench::spread(v).median; }

}  // namespace

int main() {
  sorvel::test::AppHarness harness(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  app = &harness;
  if (!harness.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  sorvel::test::runFor(2s);  // let the studio settle
  const fs::path folder = sorvel::bridge::outDir(harness.delegate().userFolders());
  const bool base64For60 = std::getenv("SORVEL_BENCH_BASE64_60") != nullptr;
  const long idleKb = sorvel::bench::treePssKb(getpid());  // the studio loaded, nothing else

  struct Take {
    int minutes;
    int binaryRuns;
    int base64Runs;
  };
  const Take takes[] = {{1, 5, 3}, {10, 3, 1}, {60, 2, base64For60 ? 1 : 0}};
  std::printf("binary save from the page (saveBytes), seconds, median of runs\n");
  std::printf("%5s %9s %11s %12s %7s %12s %9s\n", "take", "MB", "saveBytes", "write+fsync", "ratio",
              "base64 save", "speed-up");
  long peakKb = 0, takeKb = 0;
  std::map<std::string, long> peakByProgram,
      idleByProgram = sorvel::bench::treePssKbByProgram(getpid());
  std::uint64_t bytes60 = 0;
  const char* only = std::getenv("SORVEL_BENCH_ONLY");  // e.g. 1: just the 1-minute take
  for (const Take& take : takes) {
    if (only && std::atoi(only) != take.minutes) continue;
    const std::uint64_t bytes = 44 + 48000ull * 2 * 2 * 60 * take.minutes;
    if (take.minutes == 60) bytes60 = bytes;
    if (!callNumber(makeTake(bytes), 600s)) {
      std::fprintf(stderr, "could not build the take\n");
      return 1;
    }
    std::vector<double> binary, plain, b64;
    for (int run = 0; run < take.binaryRuns; ++run) {
      const std::string name = "bench-" + std::to_string(take.minutes) + "-" + std::to_string(run);
      plain.push_back(sorvel::bench::writeFsyncSeconds(folder / (name + ".ref"), bytes));
      std::unique_ptr<sorvel::bench::PeakPss> sampler;
      if (take.minutes == 60) {
        takeKb = sorvel::bench::treePssKb(getpid());
        sampler = std::make_unique<sorvel::bench::PeakPss>();
      }
      binary.push_back(timeBinary(name + ".wav"));
      if (sampler) {
        const long peak = sampler->stop();
        if (peak > peakKb) {
          peakKb = peak;
          peakByProgram = sampler->peakByProgram();
        }
      }
      fs::remove(folder / (name + ".wav"));
    }
    for (int run = 0; run < take.base64Runs; ++run) {
      const std::string name =
          "bench-b64-" + std::to_string(take.minutes) + "-" + std::to_string(run);
      b64.push_back(timeBase64(name + ".wav"));
      fs::remove(folder / (name + ".wav"));
    }
    const double tb = median(binary), tp = median(plain);
    std::printf("%3dmin %9.1f %11.3f %12.3f %6.2fx", take.minutes, bytes / 1e6, tb, tp, tp / tb);
    if (b64.empty()) {
      std::printf(" %12s %9s\n", "skipped", "-");
    } else {
      const double t64 = median(b64);
      std::printf(" %12.3f %8.1fx\n", t64, t64 / tb);
      // No save that writes and syncs its bytes can beat plain write+fsync.
      std::printf("  the most any save could show here: base64 / write+fsync = %.1fx\n", t64 / tp);
    }
    if (take.minutes == 1 || std::getenv("SORVEL_BENCH_STAGES")) printStages(bytes);
    std::fflush(stdout);
    callNumber("window.benchTake = null; return 0;", 10s);
  }
  std::printf(
      "ratio = write+fsync / saveBytes (target >= 0.3x); speed-up = base64 / saveBytes "
      "(target >= 50x)\n");
  if (bytes60 > 0) {  // the memory figures come from the 60-minute take
    std::printf(
        "PSS of the process tree: idle %.0f MB, with the 60-min take in the page %.0f MB, "
        "peak during its save %.0f MB\n",
        idleKb / 1024.0, takeKb / 1024.0, peakKb / 1024.0);
    std::printf("peak - idle = %.2fx the file size (target <= 1.5x)\n",
                (peakKb - idleKb) * 1024.0 / static_cast<double>(bytes60));
    std::printf("  by process, idle -> peak (MB):");
    for (const auto& [program, kb] : peakByProgram) {
      std::printf("  %s %.0f -> %.0f", program.c_str(), idleByProgram[program] / 1024.0,
                  kb / 1024.0);
    }
    std::printf("\n");
  }
  return 0;
}
