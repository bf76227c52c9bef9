// Starting playback anywhere in a 60-minute take (48 kHz stereo 16-bit WAV,
// stored in the page's IndexedDB as the studio stores takes): the studio's
// stream player, from the call until the first piece sounds, against the
// engine's <audio> element on an object URL of the same stored Blob (its load,
// then seeks), in the same run.
// Run: tests/support/with-desktop.sh build/<dir>/bin/playback_seek_bench
#include <cstdio>
#include <string>

#include "gtk/bench_support.hpp"

using namespace std::chrono_literals;

namespace {

// Async function body run in the page. The take is 3600 * 48000 frames of 4 bytes, 691,200,000 in
// all, cut from one reused buffer of 1,048,576 bytes: 659 full pieces and a last one of 188,416.
// It is read back from the database so both players work on the stored Blob. A stream start counts
// as sounding once position() leaves its first frame, polled about every 1 ms. Position 0 gets no
// seek, as the element already stands there. Waiting for an event after setting src or currentTime
// misses nothing, since media events arrive as later tasks. The database closes before its
// deletion, which an open connection would block.
const char* measure = R"JS(
  const base = new URL("js/", location.href).href;
  const { audioContext } = await import(base + "platform/audio.js");
  const { streamWav } = await import(base + "platform/stream-player.js");
  const { readWavInfo, wavHeader, PCM16 } = await import(base + "audio/wav.js");
  const context = await audioContext();
  const rate = 48000, frames = 3600 * rate;
  const piece = new Int16Array(1 << 19);
  for (let i = 0; i < piece.length; ++i) piece[i] = Math.round(8000 * Math.sin(i / 30));
  const parts = [wavHeader(PCM16, 2, rate, frames)];
  for (let left = frames * 4; left > 0; left -= piece.byteLength)
    parts.push(new Blob([new Uint8Array(piece.buffer, 0, Math.min(left, piece.byteLength))]));
  const request = (r) => new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  const open = indexedDB.open("playback-bench", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("takes");
  const db = await request(open);
  await request(db.transaction("takes", "readwrite").objectStore("takes").put(new Blob(parts, { type: "audio/wav" }), 1));
  parts.length = 0;
  const take = await request(db.transaction("takes").objectStore("takes").get(1));
  const info = await readWavInfo(take);
  const positions = [0, 600, 1800, 3240, 3599];
  const stream = {};
  for (const at of positions) {
    const from = at * rate;
    const t0 = performance.now();
    const player = await streamWav(context, take, info, from, info.frames, context.destination);
    while (player.position() === from) await new Promise((r) => setTimeout(r, 1));
    stream[at] = performance.now() - t0;
    player.stop();
  }
  const event = (a, name) => new Promise((resolve, reject) => {
    a.addEventListener(name, resolve, { once: true });
    a.addEventListener("error", () => reject(new Error("media error")), { once: true });
  });
  const element = document.createElement("audio");
  element.preload = "auto";
  let t0 = performance.now();
  element.src = URL.createObjectURL(take);
  await event(element, "loadedmetadata");
  const elementLoad = performance.now() - t0;
  const seeks = {};
  for (const at of positions.slice(1)) {
    t0 = performance.now();
    element.currentTime = at;
    await event(element, "seeked");
    seeks[at] = performance.now() - t0;
  }
  element.removeAttribute("src");
  element.load();
  db.close();
  await request(indexedDB.deleteDatabase("playback-bench"));
  return { positions, stream, elementLoad, seeks };)JS";

}  // namespace

// Runs two scripts in turn in the same page: the first returns the timings as JSON, the second
// turns them into text. The exit code is 1 if the page does not load or either script gives no
// result.
int main() {
  const auto application = sorvel::bench::startApp();
  WebKitWebView* view = application->delegate().web();
  // The measuring script resolves its module imports against the page's own address, so the page
  // has to be loaded first.
  if (!sorvel::bench::waitForLoad(view, 60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  // The limit spans the whole script: building and storing about 691 MB, five stream starts, the
  // element's load and four seeks.
  const auto json = sorvel::bench::callPage(view, measure, 600s);
  // The text is pasted into the next script as a JavaScript literal, so there must be one before
  // it is dereferenced.
  if (!json) return 1;
  // The page formats its own table: the JSON is read back there.
  const auto table = sorvel::bench::callPage(view, "const r = " + *json + R"JS(;
    const ms = (v) => v.toFixed(0).padStart(8);
    const lines = ["start of playback in a 60-minute take, ms",
                   "position   stream player   <audio> seek   ratio"];
    for (const at of r.positions) {
      const seek = r.seeks[at];
      const where = `${String(Math.floor(at / 60)).padStart(2, "0")}:${String(at % 60).padStart(2, "0")}`;
      lines.push(`${where.padStart(8)} ${ms(r.stream[at])}        ` +
                 (seek === undefined ? "       -         -" : `${ms(seek)}   ${(seek / r.stream[at]).toFixed(1)}x`));
    }
    lines.push(`<audio> load of the take before its first seek: ${r.elementLoad.toFixed(0)} ms`);
    lines.push("stream player: call to first sound, including its 30 ms lead (target about 100 ms)");
    return lines.join("\n");)JS",
                                             5s);
  if (!table) return 1;
  // The ratio is seek time over stream time, so above 1x the stream player was quicker: 240 ms
  // against 80 ms prints 3.0x. Position 3240 shows as 54:00.
  std::printf("%s\n", table->c_str());
  return 0;
}
