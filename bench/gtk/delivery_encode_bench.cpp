// MP3 and Opus delivery of a 60-minute mono take in the app's own page: the
// take (48 kHz, 16 bit, speech-like noise bursts) is saved as a WAV, then
// written into the studio's store as a take and encoded by the studio's
// export path (the encoding workers render it from the store and encode its stretches) into a sink
// that only counts, and the same WAV by ffmpeg with libmp3lame / libopus at the same settings, in
// the same run. Also the process tree's peak PSS while the studio encodes. Run:
// tests/support/with-desktop.sh build/<dir>/bin/delivery_encode_bench [minutes]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge/naming.hpp"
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

// The take as a 16-bit WAV Blob built slice by slice, kept as window.benchTake
// and saved once for ffmpeg; returns its frames.
std::string makeTake(int minutes) {
  return R"JS(
    const { wavHeader, PCM16 } = await import(new URL("js/audio/wav.js", location.href).href);
    const { saveBytes } = await import(new URL("js/platform/bridge.js", location.href).href);
    const { TakeWriter } = await import(new URL("js/model/take-writer.js", location.href).href);
    const { takeMeta } = await import(new URL("js/model/store.js", location.href).href);
    const { state } = await import(new URL("js/ui/studio-state.js", location.href).href);
    // The studio opens its store once the page has started.
    while (document.body.dataset.ready !== "true" || !state.store) await new Promise((r) => setTimeout(r, 50));
    const writer = new TakeWriter(state.store, { sampleRate: 48000, channelCount: 1, format: PCM16 });
    const rate = 48000, frames = rate * 60 * )JS" +
         std::to_string(minutes) + R"JS(;
    const parts = [wavHeader(PCM16, 1, rate, frames)];
    let seed = 1, lp = 0;
    for (let at = 0; at < frames; at += 1 << 18) {
      const n = Math.min(1 << 18, frames - at), pcm = new Int16Array(n);
      for (let i = 0; i < n; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        lp += 0.25 * ((seed / 4294967296) * 2 - 1 - lp);
        pcm[i] = Math.round(lp * 0.6 * Math.max(0, Math.sin(Math.PI * ((at + i) / rate) * 3.1)) ** 2 * 32767);
      }
      parts.push(new Blob([pcm]));
      await writer.append(new Uint8Array(pcm.buffer));
    }
    window.benchTakeMeta = takeMeta(await writer.finish({ name: "delivery-bench" }));
    window.benchTake = new Blob(parts, { type: "audio/wav" });
    await saveBytes("delivery-bench.wav", window.benchTake);
    return frames;)JS";
}

// Seconds the studio takes to encode the take with `workers` encoders side
// by side (0: as many as the studio chooses), or nothing.
std::optional<double> timeStudio(const std::string& codec, int kbps, int workers) {
  const auto ms =
      callNumber(R"JS(
    const load = (p) => import(new URL(p, location.href).href);
    const { encodeInto } = await load("js/platform/encode-session.js");
    const take = window.benchTakeMeta, frames = take.frames ?? take.length;
    const sink = { bytes: 0, async write(b) { this.bytes += b.length; } };
    const t0 = performance.now();
    const workers = )JS" +
                     std::to_string(workers) + R"JS( || undefined;
    await encodeInto(sink, { workers, job: { take, from: 0, to: frames,
      settings: { codec: ")JS" +
                     codec + R"JS(", sampleRate: 48000, channelCount: 1, frames,
                  kbps: )JS" +
                     std::to_string(kbps) +
                     R"JS(, tags: [["TITLE", "Bench"]], inputRate: 48000 } },
    });
    const ms = performance.now() - t0;
    if (sink.bytes < frames / 48000 * )JS" +
                     std::to_string(kbps) +
                     R"JS( * 1000 / 8 * 0.5) throw new Error("too few bytes " + sink.bytes);
    return ms;)JS",
                 3600s);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

// The audiobook check of the take once its loudness is known, as the panel
// makes it: its level profile from the blocks' stored levels, a minute at a
// time with a turn for the page in between, then the check. Beside it, the
// profile rendered from the take's audio (as the check was made before).
// Prints seconds and the longest stretch the page's main thread was held.
void benchAudiobookCheck() {
  const auto r = app->callAsync(R"JS(
    const load = (p) => import(new URL(p, location.href).href);
    const { state } = await load("js/ui/studio-state.js");
    const { storedLevelProfile } = await load("js/model/take-levels.js");
    const { audiobookCheck, LevelProfile } = await load("js/audio/audiobook-check.js");
    const { measureTake } = await load("js/model/take-measure.js");
    const { blockCache, blockIdsOfPieces, loadBlocks, renderTake } = await load("js/model/take-reader.js");
    const { piecesFromStored, totalFrames } = await load("js/model/pieces.js");
    const meta = window.benchTakeMeta;
    const take = { ...meta, pieces: piecesFromStored(meta.pieces) };
    const loudness = await measureTake(state.store, take);
    let longest = 0;
    let last = performance.now();
    const pause = async () => {
      longest = Math.max(longest, performance.now() - last);
      await new Promise((r) => setTimeout(r, 0));
      last = performance.now();
    };
    const t0 = performance.now();
    last = t0;
    await loadBlocks(state.store, blockIdsOfPieces(take.pieces, take.sampleRate));
    const blocks = blockCache(state.store);
    const profile = await storedLevelProfile(take.pieces, take, (id) => blocks.get(id), loudness.samplePeak, pause);
    if (!profile) throw new Error("the take's blocks keep no levels");
    const lines = audiobookCheck(profile, loudness.truePeak);
    const stored = performance.now() - t0;
    longest = Math.max(longest, performance.now() - last);
    const r0 = performance.now();
    const levels = new LevelProfile(take.sampleRate, take.channelCount);
    for await (const chunk of renderTake({ ...take, store: state.store }, { end: totalFrames(take.pieces), chunkFrames: 1 << 18 })) levels.push(chunk.channels);
    const rendered = audiobookCheck(levels.finish(), loudness.truePeak);
    const same = lines.every((l, i) => l.pass === rendered[i].pass);
    return { stored: stored / 1000, longest, rendered: (performance.now() - r0) / 1000, same };
  )JS",
                                600s);
  if (!r.ok) {
    std::printf("audiobook check failed: %s\n", r.error.c_str());
    return;
  }
  const auto number = [&](const std::string& key) {
    return std::stod(app->evaluate("String((" + r.json + ")." + key + ")").text);
  };
  std::printf(
      "audiobook check after the loudness: %.2f s from stored levels (target <= 2 s), longest "
      "main-thread stretch %.1f ms (target <= 50 ms); rendering the take instead: %.2f s; same "
      "verdicts: %s\n",
      number("stored"), number("longest"), number("rendered"),
      app->evaluate("String((" + r.json + ").same)").text.c_str());
}

double timeFfmpeg(const fs::path& wav, const std::string& codec, int kbps) {
  const fs::path out = wav.parent_path() / ("delivery-bench-ffmpeg." + codec);
  const std::string encoder = codec == "mp3" ? "libmp3lame" : "libopus";
  const std::string command = "ffmpeg -v error -y -i '" + wav.string() + "' -c:a " + encoder +
                              " -b:a " + std::to_string(kbps) + "k '" + out.string() + "'";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::remove(out);
  return status == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  sorvel::test::AppHarness harness(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  app = &harness;
  if (!harness.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  sorvel::test::runFor(2s);  // let the studio settle
  const fs::path folder = sorvel::bridge::outDir(harness.delegate().userFolders());
  if (!callNumber(makeTake(minutes), 1800s)) {
    std::fprintf(stderr, "could not build the take\n");
    return 1;
  }
  const fs::path wav = folder / "delivery-bench.wav";
  std::printf("%d min mono take, 48 kHz: encoding seconds, studio vs ffmpeg, same run\n", minutes);
  std::printf("%-22s %8s %9s %9s %9s %16s\n", "format", "encoders", "studio", "ffmpeg", "ratio",
              "peak PSS - idle");
  struct Case {
    const char* label;
    const char* codec;
    int kbps;
  };
  for (const Case& c :
       {Case{"MP3 192 kbit/s CBR", "mp3", 192}, Case{"Opus 64 kbit/s", "opus", 64}}) {
    // One encoder (as before stretches were encoded side by side), then the
    // studio's own choice; ffmpeg between them, so both see the same load.
    for (const int workers : {1, 0}) {
      const long idleKb = sorvel::bench::treePssKb(getpid());
      sorvel::bench::PeakPss sampler;
      const auto studio = timeStudio(c.codec, c.kbps, workers);
      const long peakKb = sampler.stop();
      const double ffmpeg = timeFfmpeg(wav, c.codec, c.kbps);
      const std::string count = workers ? std::to_string(workers) : "studio";
      if (!studio) {
        std::printf("%-22s %8s failed\n", c.label, count.c_str());
        continue;
      }
      std::printf("%-22s %8s %9.2f %9.2f %8.2fx %13.0f MB\n", c.label, count.c_str(), *studio,
                  ffmpeg, ffmpeg / *studio, (peakKb - idleKb) / 1024.0);
      std::fflush(stdout);
    }
  }
  std::printf("ratio = ffmpeg / studio (target >= 1x); the take as 16-bit WAV is %.0f MB\n",
              static_cast<double>(fs::file_size(wav)) / 1e6);
  benchAudiobookCheck();
  fs::remove(wav);
  return 0;
}
