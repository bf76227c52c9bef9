// Renders a stretch of a take from the page's database and encodes it off
// the main thread; the file's bytes go out in order as soon as the container
// writer has them.
//
// In:  { take (takeMeta and spliceFade, the crossfade in ms at its splices),
//        from, to, settings }  settings: { codec: 'mp3' |
//        'flac' | 'opus' | 'wav', sampleRate, channelCount, frames (of the
//        export, at sampleRate), tags, kbps (mp3, opus), bits (flac, wav:
//        16 | 24 | 32), float, dither, extra (wav), inputRate (opus: the take's rate) }
// Out: { type: 'bytes', parts }  { type: 'progress', fraction }
//      { type: 'done' } after the last bytes, { type: 'error', message }.
//
// MP3 comes from LAME (vendor/lame), FLAC and Opus from the engine's
// AudioEncoder. The engine's encoders drop the end of their input when
// flushed, so silence is fed past the take's end and the writers cut the
// stream at exactly the take's length.

import { createQuantizer } from '../audio/dither.js';
import { ditheringReducer } from '../audio/export-wav.js';
import { FlacStreamWriter } from '../audio/flac-stream.js';
import { createMp3Encoder, lameFrameCount, loadLame } from '../audio/lame.js';
import { Mp3StreamWriter } from '../audio/mp3-stream.js';
import { OggOpusWriter } from '../audio/ogg-opus.js';
import { pcmSlices } from '../audio/pcm-slices.js';
import { openStore } from '../model/store.js';
import { renderTake, useStore } from '../model/take-reader.js';
import { roundToBits, WavEncoder, wavHeader } from '../audio/wav.js';

const QUEUE_LIMIT = 8;
// Enough silence to push every real sample out of the engine's encoders
// (a FLAC block is at most 4608 frames here; Opus holds back its pre-skip).
const TAIL_FRAMES = 9600;

let lameModule = null;
async function lame() {
  if (!lameModule) {
    const response = await fetch(new URL('../../vendor/lame/mp3.wasm', import.meta.url));
    if (!response.ok) throw new Error('Der MP3-Kodierer fehlt.');
    lameModule = await WebAssembly.compile(await response.arrayBuffer());
  }
  return loadLame(lameModule);
}

const post = (parts) => {
  const list = parts.filter((p) => p.length);
  if (list.length) postMessage({ type: 'bytes', parts: list }, list.map((p) => p.buffer).filter(unique()));
};
function unique() {
  const seen = new Set();
  return (b) => !seen.has(b) && seen.add(b);
}

async function mp3Job(s) {
  const encoder = createMp3Encoder(await lame(), { sampleRate: s.sampleRate, channelCount: s.channelCount, kbps: s.kbps });
  const writer = new Mp3StreamWriter({ frameCount: lameFrameCount(s.frames), tags: s.tags });
  return {
    async pcm(channels) {
      post(writer.push(encoder.encode(channels)));
    },
    async end() {
      post(writer.push(encoder.flush()));
      post(writer.finish());
      encoder.free();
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
        post(writer.push(bytes));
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
      post(writer.finish());
    },
  };
}

function planarFloat(sampleRate) {
  return (channels, timestamp) => {
    const n = channels[0].length;
    const data = new Float32Array(n * channels.length);
    channels.forEach((ch, c) => data.set(ch, c * n));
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
  return codecJob(s, config, () => new FlacStreamWriter({ frames: s.frames, tags: s.tags }), toAudioData);
}

const DEFAULT_PRE_SKIP = 312;
function opusJob(s) {
  const config = { codec: 'opus', sampleRate: s.sampleRate, numberOfChannels: s.channelCount, bitrate: s.kbps * 1000 };
  const makeWriter = (decoderConfig) => {
    let preSkip = DEFAULT_PRE_SKIP;
    const d = decoderConfig && decoderConfig.description;
    if (d) {
      const head = d instanceof ArrayBuffer ? new Uint8Array(d) : new Uint8Array(d.buffer, d.byteOffset, d.byteLength);
      if (head.length >= 12) preSkip = head[10] | (head[11] << 8);
    }
    return new OggOpusWriter({ channelCount: s.channelCount, preSkip, inputRate: s.inputRate || s.sampleRate, frames: s.frames, tags: s.tags });
  };
  return codecJob(s, config, makeWriter, planarFloat(s.sampleRate));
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

async function run({ take, from, to, settings }) {
  const make = JOBS[settings.codec];
  if (!make) throw new Error('Unbekanntes Format');
  const job = await make(settings);
  // The take's blocks are read through this worker's own connection.
  useStore(await openStore());
  const chunks = renderTake(take, { start: from, end: to });
  const slices = pcmSlices(chunks, {
    frames: to - from, takeRate: take.sampleRate, takeChannels: take.channelCount,
    rate: settings.sampleRate, channelCount: settings.channelCount,
  });
  let given = 0;
  for await (const channels of slices) {
    await job.pcm(channels);
    given += channels[0].length;
    postMessage({ type: 'progress', fraction: given / Math.max(1, settings.frames) });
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
