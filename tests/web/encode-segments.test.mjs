// MP3 and Opus exports made by several encoders side by side: how the export
// is cut into stretches, and the joined stream of their frames. The MP3 join
// is checked by decoding with ffmpeg: across every seam the decoded audio is
// as close to the source as a single encoder's is.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';

import { planSegments, SEGMENT_CODECS } from '../../web/sorvel-voiceover/js/audio/encode-plan.js';
import { createMp3Encoder, lameFrameCount, loadLame } from '../../web/sorvel-voiceover/js/audio/lame.js';
import { createOpusEncoder, loadOpus } from '../../web/sorvel-voiceover/js/audio/libopus.js';
import { mp3SeamOptions, mp3SideInfo, splitMp3Frames } from '../../web/sorvel-voiceover/js/audio/mp3-seam.js';
import { Mp3StreamWriter } from '../../web/sorvel-voiceover/js/audio/mp3-stream.js';
import { OggOpusWriter } from '../../web/sorvel-voiceover/js/audio/ogg-opus.js';
import { SegmentJoiner } from '../../web/sorvel-voiceover/js/audio/segment-join.js';
import { hasFfmpeg, rng, sine, speechLike, withWav } from './support/audio-fixtures.mjs';

const wasm = readFileSync(new URL('../../web/sorvel-voiceover/vendor/lame/mp3.wasm', import.meta.url));

test('stretches tile the export on the codec and take grid, with pre- and post-roll', () => {
  const cases = [
    // codec, export frames, take frames, take rate, export rate, workers, stretches
    ['mp3', 3600 * 44100, 3600 * 48000, 48000, 44100, 3, 30],
    ['mp3', 3600 * 48000, 3600 * 48000, 48000, 48000, 4, 30],
    ['opus', 3600 * 48000, 3600 * 44100, 44100, 48000, 3, 30],
    ['mp3', 25 * 44100, 25 * 44100, 44100, 44100, 3, 2],
    ['opus', 35 * 48000 + 17, 35 * 48000 + 17, 48000, 48000, 4, 3],
    ['mp3', 600 * 44100, Math.round(600 * 96000), 96000, 44100, 2, 6],
    ['mp3', 19 * 48000, 19 * 48000, 48000, 48000, 4, 1],
    ['opus', 3600 * 48000, 3600 * 48000, 48000, 48000, 1, 1],
  ];
  for (const [codec, frames, takeFrames, takeRate, rate, workers, count] of cases) {
    const label = `${codec} ${frames}@${rate} from ${takeRate}, ${workers} workers`;
    const plan = planSegments({ codec, frames, takeFrames, takeRate, rate, workers });
    const { frameSize, preRoll, postRoll } = SEGMENT_CODECS[codec];
    assert.equal(plan.length, count, label);
    plan.forEach((s, i) => {
      const last = i === plan.length - 1;
      assert.equal(s.keepFrom, i ? plan[i - 1].keepTo : 0, label);
      assert.ok(s.keepTo > s.keepFrom, label);
      if (plan.length > 1) assert.ok(s.keepTo - s.keepFrom <= 120.5 * rate, label);
      // The encoder's frames line up with the joined stream's, and its start
      // is a whole take frame that maps onto an export frame exactly.
      assert.equal(s.keepFrom % frameSize, 0, label);
      assert.equal(s.readFrom % frameSize, 0, label);
      assert.ok(Number.isInteger(s.takeFrom), label);
      assert.equal((s.takeFrom * rate) / takeRate, s.readFrom, label);
      assert.equal(s.firstFrame, s.readFrom / frameSize, label);
      assert.equal(s.keepFirst, s.keepFrom / frameSize, label);
      if (i) assert.ok(s.keepFrom - s.readFrom >= preRoll * rate, label);
      else assert.equal(s.readFrom, 0, label);
      if (last) {
        assert.equal(s.keepTo, frames, label);
        assert.equal(s.takeTo, takeFrames, label);
        assert.equal(s.keepEnd, null, label);
      } else {
        assert.equal(s.keepEnd, s.keepTo / frameSize, label);
        assert.ok((s.takeTo * rate) / takeRate - s.keepTo >= postRoll * rate, label);
      }
    });
  }
});

// The joined frames of stretches whose frames come in an order of
// `arrivals` ([segment, frames] steps, frames Infinity: the rest and its end).
function joinInOrder(joiner, framesOf, arrivals) {
  const out = [];
  const given = framesOf.map(() => 0);
  for (const [i, n] of arrivals) {
    const { from } = joiner.sent(i);
    const list = framesOf[i].slice(given[i], given[i] + n);
    out.push(...joiner.add(i, from + given[i], list));
    given[i] += list.length;
    if (given[i] === framesOf[i].length) out.push(...joiner.end(i));
  }
  return out;
}

test('the joiner passes each frame once in order, whatever order the stretches finish in', () => {
  // Opus-like: packets are numbered by their index in the joined stream.
  const plan = planSegments({ codec: 'opus', frames: 60 * 48000, takeFrames: 60 * 48000, takeRate: 48000, rate: 48000, workers: 3 });
  const count = Math.ceil((60 * 48000 + 312) / 960);
  const probe = new SegmentJoiner(plan);
  const framesOf = plan.map((s, i) => {
    const { from, to } = probe.sent(i);
    return Array.from({ length: (to ?? count) - from }, (_, k) => ({ index: from + k, segment: i }));
  });
  const random = rng(7);
  for (let round = 0; round < 20; round++) {
    // Each stretch in pieces of random size, the stretches interleaved at random.
    const left = framesOf.map((f) => f.length);
    const arrivals = [];
    while (left.some((n) => n)) {
      const i = Math.floor(random() * plan.length);
      if (!left[i]) continue;
      const n = Math.min(left[i], 1 + Math.floor(random() * 300));
      arrivals.push([i, n]);
      left[i] -= n;
    }
    const joiner = new SegmentJoiner(plan);
    const out = joinInOrder(joiner, framesOf, arrivals);
    assert.ok(joiner.done);
    assert.deepEqual(out.map((f) => f.index), Array.from({ length: count }, (_, k) => k));
    // Every packet comes from the stretch that stands for it.
    for (const f of out) assert.ok(f.index >= plan[f.segment].keepFirst && (plan[f.segment].keepEnd === null || f.index < plan[f.segment].keepEnd));
  }
  // A stretch that ends before the frames it stands for is an error, not a gap.
  const joiner = new SegmentJoiner(plan);
  assert.throws(() => joinInOrder(joiner, [framesOf[0].slice(0, 100), framesOf[1]], [[0, 100], [1, Infinity]]), /zu wenig/);
});

async function encodeMp3(lame, channels, { sampleRate, kbps }, from, to) {
  const encoder = createMp3Encoder(lame, { sampleRate, channelCount: channels.length, kbps });
  const parts = [];
  for (let at = from; at < to; at += 10000) parts.push(encoder.encode(channels.map((c) => c.subarray(at, Math.min(to, at + 10000)))));
  parts.push(encoder.flush());
  encoder.free();
  const { frames, rest } = splitMp3Frames(Buffer.concat(parts));
  assert.equal(rest.length, 0);
  return frames;
}

// The file of `channels` made as the export makes it: one encoder per
// stretch, joined (or `plain`: frames cut at the seam without moving the
// bit reservoir), behind the tag and Info frame. { file, seams }.
async function segmentedMp3(channels, settings, { workers = 3, minSeconds = 2, plain = false } = {}) {
  const lame = await loadLame(wasm);
  const frames = channels[0].length;
  const plan = planSegments({ codec: 'mp3', frames, takeFrames: frames, takeRate: settings.sampleRate, rate: settings.sampleRate, workers, minSeconds });
  const options = mp3SeamOptions(SEGMENT_CODECS.mp3.seamWindow);
  if (plain) options.before = (a, b, g) => a.frames.slice(0, g - a.first);
  const seams = [];
  const seam = options.seam;
  options.seam = (a, b, nominal) => {
    const g = plain ? nominal : seam(a, b, nominal);
    seams.push(g);
    return g;
  };
  const joiner = new SegmentJoiner(plan, options);
  const framesOf = [];
  for (let i = 0; i < plan.length; i++) {
    const s = plan[i];
    const made = await encodeMp3(lame, channels, settings, s.takeFrom, s.takeTo);
    const { from, to } = joiner.sent(i);
    framesOf.push(made.slice(from - s.firstFrame, to === null ? undefined : to - s.firstFrame));
  }
  // The last stretch first, then the rest from the back.
  const out = joinInOrder(joiner, framesOf, framesOf.map((f, i) => [framesOf.length - 1 - i, Infinity]));
  const writer = new Mp3StreamWriter({ frameCount: lameFrameCount(frames), tags: [['TITLE', 'Naht']] });
  const file = Buffer.concat([...out.flatMap((f) => writer.push(f)), ...writer.finish()]);
  return { file, seams, reservoirAtSeams: seams.map((g) => mp3SideInfo(out[g]).mainDataBegin) };
}

async function singleMp3(channels, settings) {
  const lame = await loadLame(wasm);
  const writer = new Mp3StreamWriter({ frameCount: lameFrameCount(channels[0].length), tags: [] });
  const frames = await encodeMp3(lame, channels, settings, 0, channels[0].length);
  return Buffer.concat([...frames.flatMap((f) => writer.push(f)), ...writer.finish()]);
}

// ffmpeg's decode of an MP3 file, channel 0, as float; throws on a decode error.
function decodeMp3(file, dir) {
  const path = join(dir, 'x.mp3');
  writeFileSync(path, file);
  const out = execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', path, '-af', 'pan=mono|c0=c0', '-f', 'f32le', '-'], { maxBuffer: 1 << 28 });
  return new Float32Array(out.buffer, out.byteOffset, out.length / 4);
}

// Error energy (dB re full scale) of `decoded` against `source` per 1152
// frames, the decoder's delay (LAME: 1105 frames) taken off.
function blockErrors(decoded, source) {
  const delay = 1105;
  const errors = [];
  for (let at = 0; at + 1152 <= source.length - 1152; at += 1152) {
    let e = 0;
    for (let i = at; i < at + 1152; i++) e += (decoded[i + delay] - source[i]) ** 2;
    errors.push(10 * Math.log10(e / 1152 + 1e-20));
  }
  return errors;
}

test('joined MP3 stretches decode as cleanly across each seam as one encoder does', async (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  const cases = [
    { sampleRate: 44100, kbps: 192, channels: 1 },
    { sampleRate: 48000, kbps: 128, channels: 2 },
    { sampleRate: 44100, kbps: 320, channels: 2 },
  ];
  let glitches = 0;
  for (const { sampleRate, kbps, channels: count } of cases) {
    const label = `${sampleRate} Hz ${kbps} kbit/s ${count} ch`;
    // Speech with clicks: the reservoir fills and drains, and short blocks occur.
    const source = speechLike({ seconds: 14, rate: sampleRate, channels: count, seed: kbps, clicks: 12 });
    const settings = { sampleRate, kbps };
    const joined = await segmentedMp3(source, settings);
    assert.ok(joined.seams.length >= 4, label);
    // Most seams meet a frame whose main data starts in the frames before it.
    assert.ok(joined.reservoirAtSeams.filter((n) => n > 0).length >= 2, `${label}: ${joined.reservoirAtSeams}`);
    const single = await singleMp3(source, settings);
    const plain = await segmentedMp3(source, settings, { plain: true });
    withWav([new Float32Array(1)], sampleRate, (_, dir) => {
      const ref = blockErrors(decodeMp3(single, dir), source[0]);
      const ours = blockErrors(decodeMp3(joined.file, dir), source[0]);
      const cut = blockErrors(decodeMp3(plain.file, dir), source[0]);
      assert.equal(ours.length, ref.length);
      // Around each seam, no block is worse than one encoder's worst block
      // near it.
      const near = (errors, g) => Math.max(...errors.slice(g - 3, g + 3));
      const worse = (errors) => joined.seams.some((g) => near(errors, g) > Math.max(near(ref, g) + 3, -60));
      assert.ok(!worse(ours), `${label}: ${joined.seams.map((g) => `${near(ours, g).toFixed(1)}/${near(ref, g).toFixed(1)}`)}`);
      glitches += plain.seams.filter((g) => near(cut, g) > near(ref, g) + 6).length;
    });
  }
  // The same cut without moving the reservoir's bytes glitches at some seam.
  assert.ok(glitches > 0);
});

const opusWasm = readFileSync(new URL('../../web/sorvel-voiceover/vendor/opus/opus.wasm', import.meta.url));

// An Ogg Opus file of `channels` (48 kHz) made as the export makes it: one
// libopus encoder per stretch (or one for all), joined behind the headers.
async function opusFile(channels, { kbps = 64, workers = 3, minSeconds = 2 } = {}) {
  const opus = await loadOpus(opusWasm);
  const frames = channels[0].length;
  const plan = planSegments({ codec: 'opus', frames, takeFrames: frames, takeRate: 48000, rate: 48000, workers, minSeconds });
  const joiner = new SegmentJoiner(plan);
  let preSkip = null;
  const framesOf = plan.map((s, i) => {
    const encoder = createOpusEncoder(opus, { channelCount: channels.length, kbps });
    if (preSkip === null) preSkip = encoder.preSkip;
    assert.equal(encoder.preSkip, preSkip);
    const packets = [];
    for (let at = s.takeFrom; at < s.takeTo; at += 7000) packets.push(...encoder.encode(channels.map((c) => c.subarray(at, Math.min(s.takeTo, at + 7000)))));
    if (s.keepEnd === null) packets.push(...encoder.flush());
    encoder.free();
    const { from, to } = joiner.sent(i);
    return packets.slice(from - s.firstFrame, to === null ? undefined : to - s.firstFrame);
  });
  const out = joinInOrder(joiner, framesOf, framesOf.map((f, i) => [framesOf.length - 1 - i, Infinity]));
  const writer = new OggOpusWriter({ channelCount: channels.length, preSkip, inputRate: 48000, frames, tags: [['TITLE', 'Naht']] });
  const file = Buffer.concat([...out.flatMap((p) => writer.push(p)), ...writer.finish()]);
  return { file, seams: plan.slice(1).map((s) => s.keepFrom), preSkip };
}

test('joined Opus stretches make one Ogg stream of the exact length that decodes smoothly across each seam', async (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  const rate = 48000;
  // A steady tone under speech: any step at a seam shows against it.
  const speech = speechLike({ seconds: 13, rate, channels: 2, seed: 3 });
  const tone = sine(-20, 13, rate, 330);
  const source = speech.map((ch) => ch.map((x, i) => x + tone[i]));
  const frames = source[0].length;
  const joined = await opusFile(source);
  const single = await opusFile(source, { workers: 1 });
  assert.ok(joined.seams.length >= 4);
  withWav([new Float32Array(1)], rate, (_, dir) => {
    const decode = (file) => {
      const path = join(dir, 'x.opus');
      writeFileSync(path, file);
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', path]).toString());
      const out = execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', path, '-af', 'pan=mono|c0=c0', '-f', 'f32le', '-'], { maxBuffer: 1 << 28 });
      return { probe, samples: new Float32Array(out.buffer, out.byteOffset, out.length / 4) };
    };
    const ours = decode(joined.file);
    const ref = decode(single.file);
    // Pre-skip and the last page's position give exactly the take's length.
    assert.equal(ours.samples.length, frames);
    assert.equal(ours.probe.streams[0].codec_name, 'opus');
    assert.equal(ours.probe.streams[0].channels, 2);
    assert.equal(ours.probe.streams[0].tags.TITLE, 'Naht');
    assert.equal(ref.samples.length, frames);
    assert.equal(Number(ours.probe.streams[0].duration_ts), frames + joined.preSkip); // ffprobe counts the pre-skip
    // Per 10 ms, the error against the source around each seam is no worse
    // than elsewhere, nor than one encoder's there.
    const errors = (d) => {
      const e = [];
      for (let at = 0; at + 480 <= frames; at += 480) {
        let sum = 0;
        for (let i = at; i < at + 480; i++) sum += (d[i] - source[0][i]) ** 2;
        e.push(10 * Math.log10(sum / 480 + 1e-20));
      }
      return e;
    };
    const e = errors(ours.samples);
    const r = errors(ref.samples);
    const sorted = [...r].sort((a, b) => a - b);
    const typical = sorted[Math.floor(sorted.length * 0.99)];
    for (const seam of joined.seams) {
      const k = Math.floor(seam / 480);
      const worst = Math.max(...e.slice(k - 10, k + 10));
      assert.ok(worst <= Math.max(typical, Math.max(...r.slice(k - 10, k + 10))) + 3, `seam at ${seam}: ${worst.toFixed(1)} dB against ${typical.toFixed(1)}`);
    }
  });
});
