// Renders a stretch of a take from the page's database and encodes it off
// the main thread; the file's bytes go out in order as soon as the container
// writer has them.
//
// In:  { take (takeMeta and spliceFade, the crossfade in ms at its splices),
//        from, to, settings, segment }  settings: { codec: 'mp3' |
//        'flac' | 'opus' | 'wav', sampleRate, channelCount, frames (of the
//        export, at sampleRate), tags, kbps (mp3, opus), bits (flac, wav:
//        16 | 24 | 32), float, dither, extra (wav), inputRate (opus: the take's rate) }
//      MP3 and Opus come as stretches of an export (encode-plan.js), several
//      workers side by side: segment { takeFrom, takeTo (take frames from
//      `from`), firstFrame (index of the encoder's first frame in the joined
//      stream), sendFrom, sendTo (the frames to pass on; sendTo null: all),
//      last }. Such a worker takes one stretch after another.
// Out: { type: 'bytes', parts }  { type: 'progress', fraction }
//      { type: 'done' } after the last bytes, { type: 'error', message }.
//      Stretches: { type: 'frames', first (index of frames[0]), frames }
//      (whole MP3 frames or Opus packets), { type: 'preSkip', samples } (Opus,
//      before its first packet), { type: 'progress', fraction } of the stretch,
//      { type: 'done' }.
//
// MP3 comes from LAME (vendor/lame), Opus from libopus (vendor/opus), both in
// WebAssembly, FLAC from the engine's AudioEncoder. The engine's encoder
// drops the end of its input when flushed, so silence is fed past the take's
// end and the writer cuts the stream at exactly the take's length.

import { createQuantizer } from '../audio/dither.js';
import { ditheringReducer } from '../audio/export-wav.js';
import { FlacStreamWriter } from '../audio/flac-stream.js';
import { createMp3Encoder, loadLame } from '../audio/lame.js';
import { createOpusEncoder, loadOpus, OPUS_FRAME } from '../audio/libopus.js';
import { splitMp3Frames } from '../audio/mp3-seam.js';
import { opusPacketSamples } from '../audio/ogg-opus.js';
import { exportFrames, pcmSlices } from '../audio/pcm-slices.js';
import { openStore } from '../model/store.js';
import { renderTake, useStore } from '../model/take-reader.js';
import { roundToBits, WavEncoder, wavHeader } from '../audio/wav.js';

const QUEUE_LIMIT = 8;
// Enough silence to push every real sample out of the engine's encoder
// (a FLAC block is at most 4608 frames here).
const TAIL_FRAMES = 9600;

// A WebAssembly encoder's module, compiled once per worker.
function wasmModule(path, missing) {
  let compiled = null;
  return async () => {
    if (!compiled) {
      const response = await fetch(new URL(path, import.meta.url));
      if (!response.ok) throw new Error(missing);
      compiled = await WebAssembly.compile(await response.arrayBuffer());
    }
    return compiled;
  };
}
const lameModule = wasmModule('../../vendor/lame/mp3.wasm', 'Der MP3-Kodierer fehlt.');
const opusModule = wasmModule('../../vendor/opus/opus.wasm', 'Der Opus-Kodierer fehlt.');
let lameInstance = null;
const lame = async () => (lameInstance ||= await loadLame(await lameModule()));
let opusInstance = null;
const opus = async () => (opusInstance ||= await loadOpus(await opusModule()));

const post = (parts) => {
  const list = parts.filter((p) => p.length);
  if (list.length) postMessage({ type: 'bytes', parts: list }, list.map((p) => p.buffer).filter(unique()));
};
function unique() {
  const seen = new Set();
  return (b) => !seen.has(b) && seen.add(b);
}

// Frames of a stretch to the page, those in [sendFrom, sendTo) only, with
// their indices in the joined stream.
function frameSender({ firstFrame, sendFrom, sendTo }) {
  let index = firstFrame;
  return (frames) => {
    const first = Math.max(index, sendFrom);
    const a = first - index;
    const b = sendTo === null ? frames.length : Math.max(a, Math.min(frames.length, sendTo - index));
    index += frames.length;
    if (b <= a) return;
    const list = frames.slice(a, b);
    postMessage({ type: 'frames', first, frames: list }, list.map((f) => f.buffer).filter(unique()));
  };
}

async function mp3Job(s, segment) {
  const encoder = createMp3Encoder(await lame(), { sampleRate: s.sampleRate, channelCount: s.channelCount, kbps: s.kbps });
  const send = frameSender(segment);
  let rest = new Uint8Array(0);
  const put = (bytes) => {
    if (!bytes.length) return;
    const all = rest.length ? new Uint8Array(rest.length + bytes.length) : bytes;
    if (rest.length) {
      all.set(rest);
      all.set(bytes, rest.length);
    }
    const split = splitMp3Frames(all);
    rest = split.rest.slice();
    send(split.frames);
  };
  return {
    async pcm(channels) {
      put(encoder.encode(channels));
    },
    async end() {
      put(encoder.flush());
      encoder.free();
      if (rest.length) throw new Error('Der MP3-Kodierer lieferte einen unvollständigen Rahmen.');
    },
  };
}

// The engine's AudioEncoder behind a container writer made from its first
// output (Opus needs the encoder's pre-skip).
async function codecJob(s, config, makeWriter, toAudioData) {
  let writer = null;
  let failure = null;
  const encoder = new AudioEncoder({
    output(chunk, meta) {
      try {
        if (!writer) writer = makeWriter(meta && meta.decoderConfig);
        const bytes = new Uint8Array(chunk.byteLength);
        chunk.copyTo(bytes);
        writer.push(bytes);
      } catch (error) {
        failure = failure || error;
      }
    },
    error(error) {
      failure = failure || error;
    },
  });
  const support = await AudioEncoder.isConfigSupported(config);
  if (!support.supported) throw new Error('Die Engine kann dieses Format nicht kodieren.');
  encoder.configure(config);
  let at = 0;
  const feed = async (channels) => {
    if (failure) throw failure;
    const frames = channels[0].length;
    if (!frames) return;
    encoder.encode(toAudioData(channels, Math.round((at * 1e6) / config.sampleRate)));
    at += frames;
    while (encoder.encodeQueueSize > QUEUE_LIMIT) await new Promise((r) => encoder.addEventListener('dequeue', r, { once: true }));
  };
  return {
    pcm: feed,
    async end() {
      await feed(Array.from({ length: s.channelCount }, () => new Float32Array(TAIL_FRAMES)));
      await encoder.flush();
      encoder.close();
      if (failure) throw failure;
      if (!writer) throw new Error('Der Kodierer lieferte keine Daten.');
      writer.finish();
    },
  };
}

function planarFloat(sampleRate) {
  return (channels, timestamp) => {
    const n = channels[0].length;
    // A mono slice is already planar (and its own buffer).
    const data = channels.length === 1 ? channels[0] : new Float32Array(n * channels.length);
    if (channels.length > 1) channels.forEach((ch, c) => data.set(ch, c * n));
    return new AudioData({ format: 'f32-planar', sampleRate, numberOfChannels: channels.length, numberOfFrames: n, timestamp, data });
  };
}

// 16-bit FLAC: the studio's own TPDF dither, as for 16-bit WAV.
function ditheredInt16(sampleRate) {
  const q = createQuantizer(16, { dither: true, seed: 1 });
  return (channels, timestamp) => {
    const n = channels[0].length;
    const data = new Int16Array(n * channels.length);
    channels.forEach((ch, c) => q.into(ch, 0, n, data, c, channels.length));
    return new AudioData({ format: 's16', sampleRate, numberOfChannels: channels.length, numberOfFrames: n, timestamp, data });
  };
}

function flacJob(s) {
  const config = { codec: 'flac', sampleRate: s.sampleRate, numberOfChannels: s.channelCount };
  const toAudioData = s.bits === 16 ? ditheredInt16(s.sampleRate) : planarFloat(s.sampleRate);
  return codecJob(s, config, () => posting(new FlacStreamWriter({ frames: s.frames, tags: s.tags })), toAudioData);
}

// A container writer whose pages go to the page as they are made.
function posting(writer) {
  return { push: (bytes) => post(writer.push(bytes)), finish: () => post(writer.finish()) };
}

// Packets of a stretch, each 20 ms (the joined stream counts them so); the
// page writes the Ogg stream with the encoder's look-ahead as its pre-skip.
async function opusJob(s, segment) {
  const encoder = createOpusEncoder(await opus(), { channelCount: s.channelCount, kbps: s.kbps });
  postMessage({ type: 'preSkip', samples: encoder.preSkip });
  const send = frameSender(segment);
  const put = (packets) => {
    for (const p of packets) if (opusPacketSamples(p) !== OPUS_FRAME) throw new Error('Der Opus-Kodierer lieferte Pakete unerwarteter Länge.');
    send(packets);
  };
  return {
    async pcm(channels) {
      put(encoder.encode(channels));
    },
    async end() {
      // A stretch before the last ends in its post-roll: nothing to flush.
      if (segment.last) put(encoder.flush());
      encoder.free();
    },
  };
}

// A WAV of a stretch of the take (a whole take's WAV is made on the main
// thread, where same-format data is copied as it is): header with its extra
// chunks, then the samples, dithered where bits are lost.
function wavJob(s) {
  const format = { bits: s.bits, float: s.float };
  const encoder = new WavEncoder(format, s.channelCount, { reduce: s.dither ? ditheringReducer() : roundToBits });
  let header = wavHeader(format, s.channelCount, s.sampleRate, s.frames, s.extra);
  let written = 0;
  return {
    async pcm(channels) {
      const n = channels[0].length;
      written += n;
      post([header, encoder.encode(channels, 0, n)].filter(Boolean));
      header = null;
    },
    async end() {
      if (header) post([header]);
      if (written !== s.frames) throw new Error('Die WAV-Datei bekam nicht alle Samples.');
      if ((s.frames * s.channelCount * (s.bits / 8)) & 1) post([new Uint8Array(1)]);
    },
  };
}

const JOBS = { mp3: mp3Job, flac: flacJob, opus: opusJob, wav: wavJob };

let store = null;

// Large reads: each one is a round trip to the database's files.
const CHUNK_FRAMES = 1 << 18;

// The chunks of `chunks` with the next one already asked for while the
// caller encodes the current one, so the database reads it meanwhile.
async function* readAhead(chunks) {
  const it = chunks[Symbol.asyncIterator]();
  let next = it.next();
  for (;;) {
    const r = await next;
    if (r.done) return;
    next = it.next();
    next.catch(() => {}); // awaited on the next turn
    yield r.value;
  }
}

async function run({ take, from, to, settings, segment = null }) {
  const make = JOBS[settings.codec];
  if (!make) throw new Error('Unbekanntes Format');
  if ((settings.codec === 'mp3' || settings.codec === 'opus') !== Boolean(segment)) throw new Error('Unbekanntes Format');
  const job = await make(settings, segment);
  // The take's blocks are read through this worker's own connection.
  if (!store) {
    store = await openStore();
    useStore(store);
  }
  const start = from + (segment ? segment.takeFrom : 0);
  const end = segment ? from + segment.takeTo : to;
  const chunks = readAhead(renderTake(take, { start, end, chunkFrames: CHUNK_FRAMES }));
  const slices = pcmSlices(chunks, {
    frames: end - start, takeRate: take.sampleRate, takeChannels: take.channelCount,
    rate: settings.sampleRate, channelCount: settings.channelCount,
  });
  const total = exportFrames(end - start, take.sampleRate, settings.sampleRate);
  let given = 0;
  for await (const channels of slices) {
    await job.pcm(channels);
    given += channels[0].length;
    postMessage({ type: 'progress', fraction: given / Math.max(1, total) });
  }
  await job.end();
}

self.onmessage = async ({ data }) => {
  try {
    await run(data);
    postMessage({ type: 'done' });
  } catch (error) {
    postMessage({ type: 'error', message: error && error.message ? error.message : String(error) });
  }
};
