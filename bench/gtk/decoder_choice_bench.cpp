// Which decoder can stream compressed imports: a long MP3 (SORVEL_BENCH_MINUTES,
// 20 by default, 48 kHz stereo 128 kbit/s) decoded in the app's page by the
// engine's decodeAudioData (needs the whole file) and by WebCodecs'
// AudioDecoder fed frame by frame (could stream), against ffmpeg decoding the
// same file in the same run. Also which codecs AudioDecoder accepts here.
// Run: tests/support/with-desktop.sh build/<dir>/bin/decoder_choice_bench
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"
#include "support/main_loop_wait.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each codec gets its own try, so a rejected query, or an engine with no AudioDecoder at all,
// becomes that codec's "error: ..." entry and the next codec is still asked. The pairs come back
// as one line such as "mp3=true opus=false", printed as it is.
constexpr const char* kProbe = R"JS(
  const out = {};
  for (const codec of ["mp3", "opus", "vorbis", "flac", "mp4a.40.2", "mp4a.40.5", "ulaw"]) {
    try {
      const r = await AudioDecoder.isConfigSupported({ codec, sampleRate: 48000, numberOfChannels: 2 });
      out[codec] = r.supported;
    } catch (e) {
      out[codec] = "error: " + e.message;
    }
  }
  return Object.entries(out).map(([k, v]) => `${k}=${v}`).join(" ");)JS";

// The fetch ends before t0, so neither time includes it. decodeAudioData detaches the buffer it is
// given, hence the slice() copy: the frame loop needs the bytes afterwards. An ID3 tag is skipped
// by its 7-bit size bytes plus the 10-byte header. At 128 kbit/s a frame is 144000 * 128 / 48000 =
// 384 bytes, 385 with padding, and timestamps step by 24000 microseconds. Above 64 queued chunks
// the loop yields so the decoder can catch up; flush() belongs to the measured time.
constexpr const char* kDecode = R"JS(
  const bytes = new Uint8Array(await (await fetch("../bench-decode.mp3")).arrayBuffer());
  const t0 = performance.now();
  const context = new OfflineAudioContext(1, 1, 48000);
  const buffer = await context.decodeAudioData(bytes.slice().buffer);
  const t1 = performance.now();
  // MPEG-1 layer III frames at 48 kHz: 144 * bitrate / rate bytes plus padding.
  const rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
  let o = 0;
  if (bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33) {
    o = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
  }
  let frames = 0;
  let decodedFrames = 0;
  let codecs = -1;
  let failure = "-";
  try {
    let failed = null;
    const decoder = new AudioDecoder({
      output: (data) => { decodedFrames += data.numberOfFrames; data.close(); },
      error: (e) => { failed = e; },
    });
    decoder.configure({ codec: "mp3", sampleRate: 48000, numberOfChannels: 2 });
    const t2 = performance.now();
    while (o + 4 <= bytes.length && !failed) {
      if (bytes[o] !== 0xff || (bytes[o + 1] & 0xe0) !== 0xe0) { o++; continue; }
      const kbps = rates[bytes[o + 2] >> 4];
      const length = Math.floor((144000 * kbps) / 48000) + ((bytes[o + 2] >> 1) & 1);
      if (!kbps || o + length > bytes.length) break;
      decoder.decode(new EncodedAudioChunk({ type: "key", timestamp: Math.round(frames * 1152e6 / 48000), data: bytes.subarray(o, o + length) }));
      frames++;
      o += length;
      if (decoder.decodeQueueSize > 64) await new Promise((r) => setTimeout(r, 0));
    }
    if (failed) throw failed;
    await decoder.flush();
    codecs = (performance.now() - t2) / 1000;
  } catch (e) {
    failure = String((e && e.message) || e).replace(/\s+/g, "_");
  }
  return `${(t1 - t0) / 1000} ${codecs} ${buffer.length} ${decodedFrames} ${failure}`;)JS";

}  // namespace

int main() {
  const char* env = std::getenv("SORVEL_BENCH_MINUTES");
  // Text that atoi cannot read gives 0, which is raised to 1 minute.
  const int minutes = env ? std::max(1, std::atoi(env)) : 20;
  // The path lies in the web directory the page is served from, where kDecode fetches it by this
  // very name; change both together.
  const fs::path file = sorvel::test::buildDir() / "share/sorvel-voiceover/web/bench-decode.mp3";
  if (!sorvel::bench::makeTone(file.string(), minutes)) {
    std::fprintf(stderr, "ffmpeg could not make the MP3\n");
    return 1;
  }
  const double ffmpeg = sorvel::bench::ffmpegDecodeSeconds(file.string());

  sorvel::test::AppHarness app(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  if (!app.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  const auto probe = app.callAsync(kProbe, 30s);
  const auto decoded = app.callAsync(kDecode, 900s);
  // The file must stay until kDecode has fetched it, and goes before the results are checked, so a
  // failed decode takes the same path.
  fs::remove(file);
  std::printf("AudioDecoder.isConfigSupported at 48 kHz stereo: %s\n",
              probe.ok ? probe.text.c_str() : "failed");
  double engine = -1, codecs = -1, engineFrames = 0, codecFrames = 0;
  char failure[256] = {};
  // Five fields are required, so kDecode writes "-" when nothing failed and turns white space in a
  // message into underscores, because %s stops at a blank. The width 255 leaves room for the
  // terminator in failure[256].
  if (!decoded.ok || std::sscanf(decoded.text.c_str(), "%lf %lf %lf %lf %255s", &engine, &codecs,
                                 &engineFrames, &codecFrames, failure) != 5) {
    std::fprintf(stderr, "decoding in the page failed\n");
    return 1;
  }
  std::printf("%d-min MP3, 48 kHz stereo 128 kbit/s: ffmpeg %.2f s\n", minutes, ffmpeg);
  std::printf("  decodeAudioData (whole file): %.2f s = %.2fx ffmpeg, %.0f frames\n", engine,
              engine / ffmpeg, engineFrames);
  // kDecode leaves codecs at -1 unless the flush succeeded. A failed WebCodecs pass is a finding
  // here, not an error: the engine's figures still stand and the exit status stays 0.
  if (codecs < 0) {
    std::printf("  WebCodecs AudioDecoder (frame by frame): failed: %s\n", failure);
  } else {
    std::printf("  WebCodecs AudioDecoder (frame by frame): %.2f s = %.2fx ffmpeg, %.0f frames\n",
                codecs, codecs / ffmpeg, codecFrames);
  }
  return 0;
}
