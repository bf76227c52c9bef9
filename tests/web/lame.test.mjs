// The studio's MP3 encoder (LAME in WebAssembly) behind Mp3StreamWriter:
// constant bit rate, the frame count the writer announces, and audio that
// ffmpeg decodes back to what went in.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';

import { createMp3Encoder, lameFrameCount, loadLame } from '../../web/sorvel-voiceover/js/audio/lame.js';
import { Mp3StreamWriter, mp3FrameHeader } from '../../web/sorvel-voiceover/js/audio/mp3-stream.js';
import { hasFfmpeg, sine, withWav } from './support/audio-fixtures.mjs';

const wasm = readFileSync(new URL('../../web/sorvel-voiceover/vendor/lame/mp3.wasm', import.meta.url));

async function encode({ sampleRate, channels, kbps, slice = 4096 }) {
  const lame = await loadLame(wasm);
  const encoder = createMp3Encoder(lame, { sampleRate, channelCount: channels.length, kbps });
  const frames = channels[0].length;
  const writer = new Mp3StreamWriter({ frameCount: lameFrameCount(frames), tags: [['TITLE', 'T']] });
  const parts = [];
  for (let at = 0; at < frames; at += slice) parts.push(...writer.push(encoder.encode(channels, at, Math.min(frames, at + slice))));
  parts.push(...writer.push(encoder.flush()), ...writer.finish());
  encoder.free();
  return Buffer.concat(parts);
}

test('every frame has the chosen bit rate and the count matches for any length', async () => {
  const cases = [
    [44100, 1, 192, 0], [44100, 1, 192, 1], [48000, 1, 128, 1152], [48000, 2, 320, 1153],
    [44100, 2, 256, 44100 * 2 + 17], [48000, 1, 160, 123457],
  ];
  for (const [sampleRate, count, kbps, n] of cases) {
    const tone = sine(-12, n / sampleRate, sampleRate, 440);
    const file = await encode({ sampleRate, channels: Array.from({ length: count }, () => tone), kbps, slice: 1000 });
    const tagEnd = 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
    let frames = 0;
    const rates = new Set();
    for (let o = tagEnd; o < file.length; frames++) {
      const h = mp3FrameHeader(file, o);
      assert.ok(h, `${sampleRate}/${count}/${kbps}/${n}: frame ${frames}`);
      rates.add(`${h.bitrate}/${h.sampleRate}/${h.mono}`);
      o += h.bytes;
    }
    assert.equal(frames, lameFrameCount(n) + 1, `${n}: audio frames and the Info frame`);
    assert.deepEqual([...rates], [`${kbps}/${sampleRate}/${count === 1}`]);
  }
});

test('rejects settings MP3 has no frame for', async () => {
  const lame = await loadLame(wasm);
  for (const bad of [{ sampleRate: 96000, channelCount: 1, kbps: 192 }, { sampleRate: 44100, channelCount: 3, kbps: 192 }, { sampleRate: 44100, channelCount: 1, kbps: 100 }]) {
    assert.throws(() => createMp3Encoder(lame, bad), /MP3-Einstellung/);
  }
});

test('ffmpeg decodes the file to the input, left and right in place, within the encoder\'s delay', async (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  const sampleRate = 44100;
  const seconds = 2;
  const left = sine(-6, seconds, sampleRate, 440);
  const right = sine(-20, seconds, sampleRate, 440);
  const file = await encode({ sampleRate, channels: [left, right], kbps: 192 });
  withWav([new Float32Array(1)], sampleRate, (_, dir) => {
    const path = join(dir, 'out.mp3');
    writeFileSync(path, file);
    const p = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', path]).toString());
    assert.equal(Number(p.streams[0].bit_rate), 192000);
    // The Info frame's count: never shorter than the take, longer by less than the delay and flush.
    const duration = Number(p.format.duration);
    assert.ok(duration >= seconds && duration < seconds + (2 * 1152) / sampleRate, String(duration));
    const pcm = execFileSync('ffmpeg', ['-v', 'error', '-i', path, '-f', 'f32le', '-']);
    const samples = new Float32Array(pcm.buffer, pcm.byteOffset, pcm.length / 4);
    const rms = (c) => {
      let sum = 0;
      let n = 0;
      for (let i = 2 * 4410 + c; i < samples.length - 2 * 4410; i += 2, n++) sum += samples[i] ** 2;
      return 20 * Math.log10(Math.sqrt(sum / n) * Math.SQRT2);
    };
    assert.ok(Math.abs(rms(0) + 6) < 0.5, `left ${rms(0)}`);
    assert.ok(Math.abs(rms(1) + 20) < 0.5, `right ${rms(1)}`);
  });
});
