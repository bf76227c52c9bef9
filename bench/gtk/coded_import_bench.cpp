// Importing a long compressed file (argv[1] minutes, 60 by default; 48 kHz
// stereo; argv[2] one of the formats below, mp3 by default): the studio's
// streaming import (the import worker reads the file in slices, decodes it
// frame by frame, with WebCodecs or a decoder of its own, and writes the
// take's blocks as the samples come) against the path it replaced, in the
// same run: the engine's decodeAudioData on the whole file, its channels then
// written by the same worker. For each: seconds until the take is stored, the
// process tree's peak PSS over what it was before, and the longest gap of a
// 10 ms timer on the page's main thread; ffmpeg's own decode of the file is
// the time reference. The reference path is skipped above 90 minutes unless
// the last argument is "all" (it needs about 2.5x the decoded size).
// The engine's WebCodecs decoders are listed first.
// Run: tests/support/with-desktop.sh build/<dir>/bin/coded_import_bench [minutes] [format] [all]
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"
#include "support/main_loop_wait.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The file as a File of the page, kept for both imports.
constexpr const char* kLoad = R"JS(
  const blob = await (await fetch("../bench-import")).blob();
  window.__benchFile = new File([blob], "Lang", { type: "" });
  return blob.size;)JS";

// The longest gap of a 10 ms timer on the main thread, from now on.
constexpr const char* kStallStart = R"JS(
  window.__benchStall = 0;
  let last = performance.now();
  window.__benchTimer = setInterval(() => {
    const now = performance.now();
    window.__benchStall = Math.max(window.__benchStall, now - last);
    last = now;
  }, 10);
  return 0;)JS";
constexpr const char* kStallEnd = R"JS(
  clearInterval(window.__benchTimer);
  return window.__benchStall;)JS";

// Runs one job in an import worker; resolves with the seconds until the take is stored.
constexpr const char* kWorker = R"JS(
  const inWorker = (job, transfer = []) => new Promise((resolve, reject) => {
    const worker = new Worker(new URL("js/workers/import-worker.js", location.href), { type: "module" });
    worker.onmessage = ({ data }) => {
      if (data.type === "done") resolve(data.take);
      else if (data.type === "error") reject(new Error(data.message));
      else if (data.type === "info" && !data.coded) reject(new Error("not streamed"));
    };
    worker.onerror = (e) => reject(new Error(e.message));
    worker.postMessage(job, transfer);
  });
)JS";

constexpr const char* kStream = R"JS(
  const t0 = performance.now();
  const take = await inWorker({ file: window.__benchFile, name: "Gestreamt", coded: true });
  if (!take || !take.length) throw new Error("no take");
  return (performance.now() - t0) / 1000;)JS";

constexpr const char* kEngine = R"JS(
  const t0 = performance.now();
  const bytes = await window.__benchFile.arrayBuffer();
  let decoded = await new OfflineAudioContext(1, 1, 48000).decodeAudioData(bytes);
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; c++) channels.push(decoded.getChannelData(c).slice());
  decoded = null;
  const take = await inWorker({ channels, sampleRate: 48000, format: null, name: "Referenz" }, channels.map((c) => c.buffer));
  if (!take || !take.length) throw new Error("no take");
  return (performance.now() - t0) / 1000;)JS";

// Which decoders the engine's WebCodecs offers, one bit per codec of
// kProbed (in this order), asked without and then with a description.
constexpr const char* kProbed[] = {"flac",      "vorbis", "opus", "mp3",    "mp4a.40.2",
                                   "mp4a.40.5", "alaw",   "ulaw", "pcm-s16"};
constexpr const char* kProbe = R"JS(
  const codecs = ["flac", "vorbis", "opus", "mp3", "mp4a.40.2", "mp4a.40.5", "alaw", "ulaw", "pcm-s16"];
  const ask = async (codec, description) => {
    const config = { codec, sampleRate: 48000, numberOfChannels: 2 };
    if (description) config.description = new Uint8Array(64);
    return AudioDecoder.isConfigSupported(config).then((r) => r.supported, () => false);
  };
  let bits = 0;
  for (let k = 0; k < codecs.length; k++) {
    if (await ask(codecs[k], false)) bits |= 1 << k;
    if (await ask(codecs[k], true)) bits |= 1 << (k + 16);
  }
  return bits;)JS";

struct Run {
  std::optional<double> seconds;
  double growthMb = 0;
  double stallMs = 0;
};

Run measure(sorvel::test::AppHarness& app, const char* body, int minutes) {
  sorvel::test::runFor(3s);  // let the last import's work settle
  const long idleKb = sorvel::bench::treePssKb(getpid());
  sorvel::bench::PeakPss sampler;
  Run run;
  sorvel::bench::callNumber(app, kStallStart, 10s);
  run.seconds = sorvel::bench::callNumber(app, std::string(kWorker) + body,
                                          std::chrono::seconds(60 * minutes + 600));
  run.stallMs = sorvel::bench::callNumber(app, kStallEnd, 10s).value_or(-1);
  run.growthMb = static_cast<double>(sampler.stop() - idleKb) / 1024.0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const std::string kind = argc > 2 && std::strcmp(argv[2], "all") != 0 ? argv[2] : "mp3";
  const bool reference = minutes <= 90 || std::strcmp(argv[argc - 1], "all") == 0;
  struct Format {
    const char* label;
    std::vector<std::string> codec;
  };
  const std::map<std::string, Format> formats = {
      {"mp3", {"MP3, 128 kbit/s", {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}}},
      {"m4a", {"M4A (AAC), 128 kbit/s", {"-c:a", "aac", "-b:a", "128k", "-f", "mp4"}}},
      {"opus", {"Ogg Opus, 96 kbit/s", {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg"}}},
      {"mp3-mono",
       {"MP3, mono, 64 kbit/s", {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3"}}},
      {"opus-mono",
       {"Ogg Opus, mono, 48 kbit/s", {"-ac", "1", "-c:a", "libopus", "-b:a", "48k", "-f", "ogg"}}},
      {"flac", {"FLAC, 16 bit", {"-c:a", "flac", "-sample_fmt", "s16", "-f", "flac"}}},
      {"flac24", {"FLAC, 24 bit", {"-c:a", "flac", "-sample_fmt", "s32", "-f", "flac"}}},
      {"ogg-flac", {"Ogg FLAC, 16 bit", {"-c:a", "flac", "-sample_fmt", "s16", "-f", "ogg"}}},
      {"aiff", {"AIFF, 16 bit", {"-c:a", "pcm_s16be", "-f", "aiff"}}},
      {"webm", {"WebM Opus, 96 kbit/s", {"-c:a", "libopus", "-b:a", "96k", "-f", "webm"}}},
      {"mka-aac", {"Matroska AAC, 128 kbit/s", {"-c:a", "aac", "-b:a", "128k", "-f", "matroska"}}},
      {"vorbis", {"Ogg Vorbis, quality 4", {"-c:a", "libvorbis", "-q:a", "4", "-f", "ogg"}}},
      {"webm-vorbis", {"WebM Vorbis, quality 4", {"-c:a", "libvorbis", "-q:a", "4", "-f", "webm"}}},
      {"mp2", {"MP2, 192 kbit/s", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}}},
      {"ts-mp2", {"MP2 in MPEG-TS, 192 kbit/s", {"-c:a", "mp2", "-b:a", "192k", "-f", "mpegts"}}},
      {"opus-5.1",
       {"Ogg Opus, 5.1, 256 kbit/s", {"-ac", "6", "-c:a", "libopus", "-b:a", "256k", "-f", "ogg"}}},
      {"mp4-flac",
       {"FLAC in MP4, 16 bit",
        {"-c:a", "flac", "-sample_fmt", "s16", "-strict", "-2", "-f", "mp4"}}},
      {"mp4-opus", {"Opus in MP4, 96 kbit/s", {"-c:a", "libopus", "-b:a", "96k", "-f", "mp4"}}},
      {"m4a-alac", {"ALAC, 16 bit", {"-c:a", "alac", "-sample_fmt", "s16p", "-f", "ipod"}}},
  };
  const auto format = formats.find(kind);
  if (format == formats.end()) {
    std::fprintf(stderr, "no such format: %s\n", kind.c_str());
    return 2;
  }
  const fs::path file = sorvel::test::buildDir() / "share/sorvel-voiceover/web/bench-import";
  if (!sorvel::bench::makeTone(file.string(), minutes, format->second.codec)) {
    std::fprintf(stderr, "ffmpeg could not make the file\n");
    return 1;
  }
  const double ffmpeg = sorvel::bench::ffmpegDecodeSeconds(file.string());

  sorvel::test::AppHarness app(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  if (!app.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  if (const auto bits = sorvel::bench::callNumber(app, kProbe, 30s)) {
    const auto mask = static_cast<unsigned>(*bits);
    std::printf("engine's AudioDecoder (without / with a description):");
    for (unsigned k = 0; k < std::size(kProbed); k++) {
      std::printf(" %s %s/%s", kProbed[k], (mask >> k) & 1 ? "yes" : "no",
                  (mask >> (k + 16)) & 1 ? "yes" : "no");
    }
    std::printf("\n");
  }
  const auto size = sorvel::bench::callNumber(app, kLoad, 600s);
  fs::remove(file);
  if (!size) return 1;
  const int channels = kind.ends_with("-mono") ? 1 : kind.ends_with("-5.1") ? 6 : 2;
  const double decodedMb = minutes * 60.0 * 48000 * channels * 4 / (1024.0 * 1024.0);
  std::printf("%d-min %s, 48 kHz: %.0f MB, %.0f MB decoded as float\n", minutes,
              format->second.label, *size / (1024.0 * 1024.0), decodedMb);
  std::printf("ffmpeg decode (reference): %.2f s\n", ffmpeg);
  std::printf("%-36s %9s %10s %28s %14s\n", "import", "seconds", "÷ ffmpeg", "peak PSS growth",
              "longest stall");
  const auto print = [&](const char* label, const Run& run) {
    if (!run.seconds) {
      std::printf("%-36s failed\n", label);
      return;
    }
    std::printf("%-36s %9.2f %9.2fx %12.0f MB = %.2fx decoded %11.0f ms\n", label, *run.seconds,
                *run.seconds / ffmpeg, run.growthMb, run.growthMb / decodedMb, run.stallMs);
    std::fflush(stdout);
  };
  const Run stream = measure(app, kStream, minutes);
  print("streaming (in slices)", stream);
  if (reference) {
    const Run engine = measure(app, kEngine, minutes);
    print("decodeAudioData (whole file)", engine);
    if (stream.seconds && engine.seconds) {
      std::printf("streaming ÷ decodeAudioData: time %.2fx, memory growth %.2fx\n",
                  *stream.seconds / *engine.seconds, stream.growthMb / engine.growthMb);
    }
  } else {
    std::printf("decodeAudioData skipped above 90 minutes (pass \"all\" to run it)\n");
  }
  return 0;
}
