// Where the time of a long WAV import can go, each stage alone on the same
// 48 kHz stereo 16-bit file (window.benchFile, built in the page): the
// engine's read of its bytes in 8 MiB slices (the import's reference), and
// 20-second blocks stored into IndexedDB (a database of this benchmark's
// own) as Blobs made from bytes read into the page against slices of the
// file itself, one transaction per block against several, from one writer
// and from several at once; and the block statistics computed in workers.
// SORVEL_BENCH_MINUTES sets the length (60 by default).
// Run: tests/support/with-desktop.sh build/<dir>/bin/import_stages_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"

using namespace std::chrono_literals;

namespace {

// Defines window.stages: each stage resolves with its seconds.
const char* kStages = R"JS(
  const { BlockAnalyzer, blockFrames } = await import("./js/audio/block-stats.js");
  const file = window.benchFile;
  const rate = 48000, align = 4, block = blockFrames(rate) * align, header = 44;
  const request = (r) => new Promise((resolve, reject) => { r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });
  const finished = (tx) => new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = tx.onabort = () => reject(tx.error); });
  const open = () => new Promise((resolve, reject) => {
    const r = indexedDB.open("bench-stages", 1);
    r.onupgradeneeded = () => r.result.createObjectStore("blocks", { keyPath: "id" });
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  const db = await open();
  const clear = async () => { const tx = db.transaction("blocks", "readwrite"); tx.objectStore("blocks").clear(); await finished(tx); };
  const starts = [];
  for (let a = header; a < file.size; a += block) starts.push(a);
  // Blocks [k0, k1) stored by one writer, `per` in each transaction.
  const store = async (k0, k1, per, data) => {
    for (let k = k0; k < k1; k += per) {
      const records = [];
      for (let j = k; j < Math.min(k1, k + per); j++) {
        const a = starts[j], b = Math.min(file.size, a + block);
        records.push({ id: j, data: await data(a, b) });
      }
      const tx = db.transaction("blocks", "readwrite");
      for (const r of records) tx.objectStore("blocks").put(r);
      await finished(tx);
    }
  };
  const copied = async (a, b) => new Blob([new Uint8Array(await file.slice(a, b).arrayBuffer())]);
  const sliced = async (a, b) => file.slice(a, b);
  const timed = async (writers, per, data) => {
    await clear();
    const t0 = performance.now();
    const n = starts.length;
    await Promise.all(Array.from({ length: writers }, (_, w) => store(Math.floor((n * w) / writers), Math.floor((n * (w + 1)) / writers), per, data)));
    return (performance.now() - t0) / 1000;
  };
  const statsSource = `
    import { BlockAnalyzer } from "${new URL("js/audio/block-stats.js", document.baseURI)}";
    import { decodeFrames } from "${new URL("js/audio/wav.js", document.baseURI)}";
    self.onmessage = async ({ data: { file, from, to, block, peaksOnly } }) => {
      const info = { channelCount: 2, blockAlign: 4, format: { bits: 16, float: false } };
      const frames = block / 4;
      const planar = [new Float32Array(frames), new Float32Array(frames)];
      const analyzer = new BlockAnalyzer(48000, 2);
      const { minMax } = await import("${new URL("js/audio/block-stats.js", document.baseURI)}");
      for (let a = from; a < to; a += block) {
        const bytes = new Uint8Array(await file.slice(a, Math.min(to, a + block)).arrayBuffer());
        const n = bytes.byteLength / 4;
        const views = planar.map((c) => c.subarray(0, n));
        decodeFrames(bytes, info, views, 0);
        if (peaksOnly) { minMax(views, n, 256); minMax(views, n, 4096); } else analyzer.add(views, n);
      }
      self.postMessage(0);
    };`;
  const statsUrl = URL.createObjectURL(new Blob([statsSource], { type: "text/javascript" }));
  const stats = async (workers, peaksOnly) => {
    const t0 = performance.now();
    const n = starts.length;
    await Promise.all(Array.from({ length: workers }, (_, w) => new Promise((resolve) => {
      const worker = new Worker(statsUrl, { type: "module" });
      worker.onmessage = () => { worker.terminate(); resolve(); };
      const k0 = Math.floor((n * w) / workers), k1 = Math.floor((n * (w + 1)) / workers);
      worker.postMessage({ file, from: starts[k0], to: k1 < n ? starts[k1] : file.size, block, peaksOnly });
    })));
    return (performance.now() - t0) / 1000;
  };
  // The import's own shape: `writers` workers, each reading its share of the
  // blocks from the file and storing them, `per` to a transaction, as a Blob
  // made from the bytes read ("blob"), as the bytes themselves ("buffer") or
  // not at all ("none": the read alone), with the transactions' durability.
  const putSource = `
    const request = (r) => new Promise((resolve, reject) => { r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });
    const finished = (tx) => new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = tx.onabort = () => reject(tx.error); });
    self.onmessage = async ({ data: { file, starts, block, per, kind, durability, name } }) => {
      const db = await new Promise((resolve, reject) => {
        const r = indexedDB.open(name, 1);
        r.onupgradeneeded = () => r.result.createObjectStore("blocks", { keyPath: "id" });
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      const kept = [];
      let storing = Promise.resolve();
      for (let k = 0; k < starts.length; k += per) {
        const records = [];
        for (let j = k; j < Math.min(starts.length, k + per); j++) {
          const bytes = await file.slice(starts[j], Math.min(file.size, starts[j] + block)).arrayBuffer();
          records.push({ id: starts[j], data: kind === "blob" || kind === "made" ? new Blob([bytes]) : bytes });
        }
        await storing;
        if (kind === "made") kept.push(...records);
        if (kind === "none" || kind === "made") continue;
        const tx = db.transaction("blocks", "readwrite", durability ? { durability } : undefined);
        for (const r of records) tx.objectStore("blocks").put(r);
        storing = finished(tx);
      }
      await storing;
      db.close();
      self.postMessage(0);
    };`;
  const putUrl = URL.createObjectURL(new Blob([putSource], { type: "text/javascript" }));
  const dropApart = async () => {
    for (let w = 0; w < 8; w++) await request(indexedDB.deleteDatabase(`bench-stages-${w}`));
  };
  const puts = async (writers, per, kind, durability, apart = false) => {
    await clear();
    await dropApart();
    const t0 = performance.now();
    const n = starts.length;
    await Promise.all(Array.from({ length: writers }, (_, w) => new Promise((resolve, reject) => {
      const worker = new Worker(putUrl, { type: "module" });
      worker.onmessage = () => { worker.terminate(); resolve(); };
      worker.onerror = (e) => { worker.terminate(); reject(new Error(e.message)); };
      worker.postMessage({ file, starts: starts.slice(Math.floor((n * w) / writers), Math.floor((n * (w + 1)) / writers)), block, per, kind, durability, name: apart ? `bench-stages-${w}` : "bench-stages" });
    })));
    return (performance.now() - t0) / 1000;
  };
  // The import's own workers (workers/import-worker.js) on the file's parts,
  // into the studio's store, each part into block database `shard(k)`; what
  // they stored is freed afterwards.
  const { partBounds } = await import("./js/model/wav-import.js");
  const { readWavInfo } = await import("./js/audio/wav.js");
  const { openStore } = await import("./js/model/store.js");
  const { blockIdsOfPieces } = await import("./js/model/take-reader.js");
  const info = await readWavInfo(file);
  const { computeStatsWith, statsInWorkers, statsReady } = await import("./js/model/block-stats-jobs.js");
  // The import's own workers, then the statistics made afterwards by
  // `workers` stats workers, timed from the end of the import.
  const statsAfter = async (workers) => {
    const bounds = partBounds(info, 4);
    const store = await openStore();
    const pieces = await Promise.all(bounds.slice(1).map((to, k) => new Promise((resolve, reject) => {
      const worker = new Worker(new URL("js/workers/import-worker.js", document.baseURI), { type: "module" });
      worker.onmessage = ({ data }) => {
        if (data.type === "done") resolve(data.pieces);
        else if (data.type === "error") reject(new Error(data.message));
      };
      worker.postMessage({ file, info, from: bounds[k], to, importId: crypto.randomUUID(), shard: k });
    })));
    const ids = blockIdsOfPieces(pieces.flat(), info.sampleRate);
    const t0 = performance.now();
    computeStatsWith(statsInWorkers(workers), workers);
    await statsReady(store, ids);
    const seconds = (performance.now() - t0) / 1000;
    computeStatsWith(null);
    await store.deleteBlocks(ids);
    return seconds;
  };
  const importer = async (count, shard) => {
    const bounds = partBounds(info, count);
    const t0 = performance.now();
    const pieces = await Promise.all(bounds.slice(1).map((to, k) => new Promise((resolve, reject) => {
      const worker = new Worker(new URL("js/workers/import-worker.js", document.baseURI), { type: "module" });
      worker.onmessage = ({ data }) => {
        if (data.type === "done") resolve(data.pieces);
        else if (data.type === "error") reject(new Error(data.message));
      };
      worker.onerror = (e) => reject(new Error(e.message));
      worker.postMessage({ file, info, from: bounds[k], to, importId: crypto.randomUUID(), shard: shard(k) });
    })));
    const seconds = (performance.now() - t0) / 1000;
    const store = await openStore();
    await store.deleteBlocks(blockIdsOfPieces(pieces.flat(), info.sampleRate));
    return seconds;
  };
  window.stages = {
    read: async () => { const t0 = performance.now(); for (let at = 0; at < file.size; at += 8 << 20) await file.slice(at, at + (8 << 20)).arrayBuffer(); return (performance.now() - t0) / 1000; },
    copied1: () => timed(1, 1, copied),
    sliced1: () => timed(1, 1, sliced),
    sliced1x10: () => timed(1, 10, sliced),
    slicedAll: () => timed(1, starts.length, sliced),
    copied2: () => timed(2, 1, copied),
    sliced2: () => timed(2, 1, sliced),
    sliced4: () => timed(4, 1, sliced),
    copied4: () => timed(4, 1, copied),
    readW4: () => puts(4, 1, "none"),
    importer4: () => importer(4, (k) => k),
    statsAfter1: () => statsAfter(1),
    statsAfter2: () => statsAfter(2),
    statsAfter7: () => statsAfter(7),
    importer4one: () => importer(4, () => 0),
    importer8: () => importer(8, (k) => k),
    madeW4: () => puts(4, 1, "made"),
    blobW4apart: () => puts(4, 1, "blob", undefined, true),
    blobW2apart: () => puts(2, 1, "blob", undefined, true),
    blobW8apart: () => puts(8, 1, "blob", undefined, true),
    blobW1: () => puts(1, 1, "blob"),
    blobW2: () => puts(2, 1, "blob"),
    blobW4: () => puts(4, 1, "blob"),
    blobW8: () => puts(8, 1, "blob"),
    blobW4x4: () => puts(4, 4, "blob"),
    blobW4relaxed: () => puts(4, 1, "blob", "relaxed"),
    blobW8relaxed: () => puts(8, 1, "blob", "relaxed"),
    bufferW4: () => puts(4, 1, "buffer"),
    bufferW4relaxed: () => puts(4, 1, "buffer", "relaxed"),
    bufferW8relaxed: () => puts(8, 1, "buffer", "relaxed"),
    peaks1: () => stats(1, true),
    peaks2: () => stats(2, true),
    stats1: () => stats(1, false),
    stats2: () => stats(2, false),
    stats4: () => stats(4, false),
    stats8: () => stats(8, false),
    done: async () => {
      await clear();
      db.close();
      await request(indexedDB.deleteDatabase("bench-stages"));
      await dropApart();
      return 0;
    },
  };
  return 0;)JS";

}  // namespace

// Set-up runs in a fixed order: the page, the WAV inside it, then kStages, which leaves its
// functions on window.stages. After that the loop only calls them by name, one at a time, and
// prints a row for each. Everything lives in the one page this harness holds, the file, the open
// database and the worker sources, so a reload between stages would lose them all.
int main() {
  sorvel::test::AppHarness harness(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  // kStages imports the studio's own modules by relative path and opens both its own database and
  // the studio's store, so it can only run inside the loaded studio page, not in an empty one.
  if (!sorvel::bench::studioReady(harness)) {
    std::fprintf(stderr, "studio did not load\n");
    return 1;
  }
  // The length sets the work of all stages. 60 minutes are 60 * 60 * 48000 frames of 4 bytes,
  // about 691 MB, which makes 180 blocks of 20 seconds. Stages with several writers split that
  // list by rounding down: 8 writers get 22 or 23 blocks each, none twice and none left out.
  const int minutes = sorvel::bench::benchMinutes();
  // The WAV has to exist before kStages runs, since the script takes window.benchFile once and
  // works out the block offsets from its size; a file made later would not be seen. The || keeps
  // that order and skips the script when there is no WAV. kStages returns 0 on success, which
  // still passes, because the test asks whether the optional holds a number and not what the
  // number is.
  const auto wav = sorvel::bench::makeBenchWav(harness, minutes);
  if (!wav || !sorvel::bench::callNumber(harness, kStages, 60s)) {
    std::fprintf(stderr, "could not set up\n");
    return 1;
  }
  std::printf("%d min 48 kHz stereo 16-bit WAV, %.0f MB\n", minutes, wav->bytes / 1e6);
  // Rows run from top to bottom, one after the other. Pairs are meant to be read together, as they
  // differ in one thing: importer4 and importer4one only in the shard number passed, blobW4 and
  // blobW4relaxed only in durability. The copied and sliced rows store from the page and wait for
  // a transaction before reading on, whereas the blobW and bufferW workers read the next batch
  // while the last one is still being stored, so those groups differ in more than the thread they
  // run on.
  const struct {
    // Must be the exact name of a function on window.stages, as it is pasted into the script that
    // calls it, and it is also the name SORVEL_BENCH_STAGES selects by. A new stage therefore
    // needs an entry in both places. One that gives more than 8 workers a database each also needs
    // a longer loop in dropApart, which deletes only bench-stages-0 to bench-stages-7.
    const char* key;
    // Printed in a column of 56 characters; a longer text is not cut but pushes the figures of its
    // row to the right.
    const char* what;
  } stages[] = {
      {"read", "engine's read, 8 MiB slices"},
      {"copied1", "blocks stored: bytes read and made a Blob, 1 writer"},
      {"sliced1", "blocks stored: slices of the file, 1 writer"},
      {"sliced1x10", "blocks stored: slices, 10 per transaction"},
      {"slicedAll", "blocks stored: slices, all in one transaction"},
      {"copied2", "blocks stored: bytes read and made a Blob, 2 writers"},
      {"sliced2", "blocks stored: slices, 2 writers"},
      {"sliced4", "blocks stored: slices, 4 writers"},
      {"copied4", "blocks stored: bytes read and made a Blob, 4 writers"},
      {"readW4", "workers: the read alone, 4 workers"},
      {"importer4", "the import's workers, 4 parts, a database each"},
      {"statsAfter1", "statistics of the stored blocks after, 1 stats worker"},
      {"statsAfter2", "statistics of the stored blocks after, 2 stats workers"},
      {"statsAfter7", "statistics of the stored blocks after, 7 stats workers"},
      {"importer4one", "the import's workers, 4 parts, one database"},
      {"importer8", "the import's workers, 8 parts, 2 to each database"},
      {"madeW4", "workers: Blobs of the bytes made, not stored, 4 workers"},
      {"blobW4apart", "workers: Blob, 4 workers, a database each"},
      {"blobW2apart", "workers: Blob, 2 workers, a database each"},
      {"blobW8apart", "workers: Blob, 8 workers, a database each"},
      {"blobW1", "workers: Blob of the bytes read, 1 worker"},
      {"blobW2", "workers: Blob of the bytes read, 2 workers"},
      {"blobW4", "workers: Blob of the bytes read, 4 workers"},
      {"blobW8", "workers: Blob of the bytes read, 8 workers"},
      {"blobW4x4", "workers: Blob, 4 workers, 4 per transaction"},
      {"blobW4relaxed", "workers: Blob, 4 workers, relaxed durability"},
      {"blobW8relaxed", "workers: Blob, 8 workers, relaxed durability"},
      {"bufferW4", "workers: the bytes as an ArrayBuffer, 4 workers"},
      {"bufferW4relaxed", "workers: ArrayBuffer, 4 workers, relaxed"},
      {"bufferW8relaxed", "workers: ArrayBuffer, 8 workers, relaxed"},
      {"peaks1", "waveform peaks (read, decode, min/max), 1 worker"},
      {"peaks2", "waveform peaks, 2 workers"},
      {"stats1", "all block statistics, 1 worker"},
      {"stats2", "all block statistics, 2 workers"},
      {"stats4", "all block statistics, 4 workers"},
      {"stats8", "all block statistics, 8 workers"},
  };
  // SORVEL_BENCH_STAGES: a comma-separated list of the stages to run (all by default).
  const char* only = std::getenv("SORVEL_BENCH_STAGES");
  for (const auto& stage : stages) {
    // Commas are put around both the list and the key so that only whole names match: "blobW4"
    // selects blobW4 but not blobW4x4 or blobW4relaxed. Blanks are not trimmed, so "read, stats1"
    // runs read alone. An unset or empty variable runs everything, and the order stays that of the
    // table, whatever the order in the list.
    if (only && *only &&
        (std::string(",") + only + ",").find(std::string(",") + stage.key + ",") ==
            std::string::npos)
      continue;
    // Read before the call and again after it, so the difference covers the whole stage, including
    // parts its seconds leave out: emptying the databases beforehand, deleting the imported blocks
    // afterwards and, for the statsAfter rows, the import that comes before the clock starts. Do
    // not divide these bytes by the seconds to get a write rate.
    const long long written = sorvel::bench::treeWrittenBytes(getpid());
    // The number returned is the stage's own clock, taken in the page around the work alone, not
    // the length of this call. The 900 seconds, however, limit the whole call with its preparation
    // and cleaning up, which matters when a longer file is chosen.
    const auto s = sorvel::bench::callNumber(
        harness, std::string("return await window.stages.") + stage.key + "();", 900s);
    // A stage that gave no number shows as -1.00 s with a negative ratio, and the loop goes on to
    // the next. The ratio uses the readMs that came with the WAV, not the "read" row, so it is
    // there even when that stage is not selected: 3 s against a read of 1500 ms prints 2.00x. If
    // readMs is missing the divisor is 1 and the column holds plain milliseconds. MB are 1e6
    // bytes, as in the heading line, so written bytes compare directly with the file's size.
    std::printf("%-56s %7.2f s  %6.2fx the read  %5.0f MB written\n", stage.what, s.value_or(-1),
                s.value_or(-1) * 1000 / wav->readMs.value_or(1),
                (sorvel::bench::treeWrittenBytes(getpid()) - written) / 1e6);
    // Output to a pipe or file is buffered in full, so without this the rows would appear only at
    // the end, and a run stopped halfway would lose those already measured.
    std::fflush(stdout);
  }
  // Has to come last: it closes the database connection the copied and sliced stages use, and they
  // cannot run after that. The closing is needed first because IndexedDB holds back a deletion
  // while a connection is still open. The result is not looked at, as the figures are already
  // printed.
  sorvel::bench::callNumber(harness, "return await window.stages.done();", 60s);
  // Zero says that the set-up worked, not that every stage did; a failed one is told only by the
  // -1.00 in its row.
  return 0;
}
