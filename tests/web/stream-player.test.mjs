import assert from 'node:assert/strict';
import { test } from 'node:test';

import { streamWav } from '../../web/sorvel-voiceover/js/platform/stream-player.js';
import { resample } from '../../web/sorvel-voiceover/js/audio/resample.js';
import { bytesOf, decodeFrames, encodeWav, PCM16, PCM24, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';

// An audio context whose clock the test moves: it records every buffer source
// with the time it was started at, and plays a source to its end on demand.
function fakeContext(sampleRate = 44100) {
  const sources = [];
  const context = {
    currentTime: 10,
    sampleRate,
    createBuffer(channelCount, length, rate) {
      const data = Array.from({ length: channelCount }, () => new Float32Array(length));
      return { numberOfChannels: channelCount, length, sampleRate: rate, duration: length / rate, getChannelData: (c) => data[c] };
    },
    createBufferSource() {
      const node = {
        buffer: null,
        when: null,
        stopped: false,
        onended: null,
        connect(to) {
          node.to = to;
        },
        disconnect() {
          node.to = null;
        },
        start(when) {
          node.when = when;
        },
        stop() {
          node.stopped = true;
        },
      };
      sources.push(node);
      return node;
    },
  };
  // Moves the clock to `t`, ends every source that has played out by then and
  // runs the player's refill timer.
  context.advance = async (t, timer) => {
    context.currentTime = t;
    for (const s of sources) {
      if (!s.stopped && !s.done && s.when + s.buffer.duration <= t) {
        s.done = true;
        if (s.onended) s.onended();
      }
    }
    if (timer.fn) timer.fn();
    for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
  };
  return { context, sources };
}

function fakeTimer() {
  const timer = { fn: null, cleared: false };
  return {
    timer,
    setTimer: (fn) => {
      timer.fn = fn;
      return 1;
    },
    clearTimer: () => {
      timer.fn = null;
      timer.cleared = true;
    },
  };
}

function tone(frames, channels, seed = 1) {
  return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: frames }, (_, i) => 0.5 * Math.sin((i + 1) * (0.01 + 0.003 * c) * seed)));
}

test('plays exactly the asked frames, piece after piece without gaps, and ends after the last', async () => {
  const rate = 48000;
  const cases = [
    { format: PCM16, channels: 2, from: 0, to: 3 * rate, outRate: rate },
    { format: PCM24, channels: 1, from: 12345, to: 12345 + Math.round(2.7 * rate), outRate: rate },
    { format: PCM16, channels: 2, from: 100, to: 101, outRate: rate }, // a single frame
    // Another output rate: one resampler through all pieces, as if the range were converted whole.
    { format: PCM16, channels: 2, from: 4321, to: 4321 + Math.round(2.2 * rate), outRate: 44100 },
  ];
  for (const c of cases) {
    const wav = new Blob([encodeWav(tone(4 * rate, c.channels), rate, { format: c.format })]);
    const info = await readWavInfo(wav);
    const whole = Array.from({ length: c.channels }, () => new Float32Array(info.frames));
    decodeFrames(new Uint8Array(await wav.slice(info.dataOffset).arrayBuffer()), info, whole);
    const range = whole.map((ch) => ch.slice(c.from, c.to));
    const expected = c.outRate === rate ? range : resample(range, rate, c.outRate);
    const { context, sources } = fakeContext(c.outRate);
    const { timer, setTimer, clearTimer } = fakeTimer();
    const bus = { name: 'bus' };
    const player = await streamWav(context, wav, info, c.from, c.to, bus, { setTimer, clearTimer });
    let endedWith;
    player.ended.then((e) => (endedWith = e));
    for (let t = context.currentTime; endedWith === undefined && t < 30; t += 0.1) await context.advance(t, timer);
    const label = `${c.format.bits} bit, ${c.channels} ch, ${c.from}..${c.to} at ${c.outRate} Hz`;
    assert.equal(endedWith, null, label);
    assert.ok(timer.cleared, `${label}: the refill timer stops`);
    const startTime = sources[0].when;
    assert.ok(Math.abs(startTime * c.outRate - Math.round(startTime * c.outRate)) < 1e-6, `${label}: starts on a whole frame`);
    let at = 0;
    for (const s of sources) {
      assert.equal(s.to === null || s.to === bus, true);
      assert.ok(Math.abs(s.when - (startTime + at / c.outRate)) < 1e-9, `${label}: piece at output frame ${at} starts on time`);
      assert.equal(s.buffer.sampleRate, c.outRate);
      for (let ch = 0; ch < c.channels; ch++) {
        assert.deepEqual(s.buffer.getChannelData(ch), expected[ch].subarray(at, at + s.buffer.length), `${label}: samples at ${at}`);
      }
      at += s.buffer.length;
    }
    assert.equal(at, expected[0].length, `${label}: nothing more, nothing less`);
  }
});

test('reads only a little ahead of the output, wherever in a long take it starts', async () => {
  // A 60-minute 48 kHz stereo 16-bit take, read through a counter instead of a real Blob.
  const rate = 48000;
  const info = { sampleRate: rate, channelCount: 2, format: { bits: 16, float: false }, blockAlign: 4, dataOffset: 44, frames: 3600 * rate, supported: true };
  for (const from of [0, 1800 * rate, 3599 * rate]) {
    const reads = [];
    const counting = async (_blob, start, end) => {
      reads.push([start, end]);
      return new Uint8Array(end - start);
    };
    const { context, sources } = fakeContext();
    const { timer, setTimer, clearTimer } = fakeTimer();
    const player = await streamWav(context, null, info, from, info.frames, {}, { read: counting, setTimer, clearTimer });
    await context.advance(context.currentTime, timer);
    assert.equal(reads[0][0], 44 + from * 4, `${from}: the first read is at the play position`);
    const bytesRead = reads.reduce((sum, [a, b]) => sum + b - a, 0);
    assert.ok(bytesRead <= 3 * rate * 4, `${from}: read ${bytesRead} bytes before anything played`);
    // The first sound is due within 100 ms of the call.
    assert.ok(sources[0].when - 10 <= 0.1, `${from}: first sound at +${sources[0].when - 10} s`);
    player.stop();
  }
});

test('the position follows the output clock, also after a late read, and stays in the range', async () => {
  const rate = 1000;
  const info = { sampleRate: rate, channelCount: 1, format: { bits: 16, float: false }, blockAlign: 2, dataOffset: 0, frames: 100000, supported: true };
  let delay = null;
  const slow = async (_blob, start, end) => {
    if (delay) await delay;
    return new Uint8Array(end - start);
  };
  const { context, sources } = fakeContext(rate);
  const { timer, setTimer, clearTimer } = fakeTimer();
  const player = await streamWav(context, null, info, 5000, 9000, {}, { read: slow, setTimer, clearTimer });
  const start = sources[0].when;
  assert.equal(player.position(), 5000, 'before the first sound');
  await context.advance(context.currentTime, timer); // the first reads come back in time
  await context.advance(start + 1.25, timer);
  assert.equal(player.position(), 6250);
  // The next read comes back only after its piece was due: what follows is
  // scheduled from now, and the position waits for it.
  let release;
  delay = new Promise((r) => (release = r));
  await context.advance(start + 1.5, timer);
  const scheduled = sources.length;
  await context.advance(start + 2.9, timer); // the next piece is asked for, due at +3.5 s
  context.currentTime = start + 3.8;
  release();
  delay = null;
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
  const late = sources[scheduled];
  assert.ok(late, 'the late piece is scheduled');
  assert.ok(Math.abs(late.when - (start + 3.8)) < 1e-9, 'a late piece sounds at once');
  const frameOfLate = 5000 + sources.slice(0, scheduled).reduce((n, s) => n + s.buffer.length, 0);
  assert.equal(player.position(), frameOfLate, 'the position is that of the late piece');
  context.currentTime = late.when + 100;
  assert.equal(player.position(), 9000, 'never past the end of the range');
  player.stop();
});

test('stopping silences everything scheduled; a failed read ends playback with the error', async () => {
  const rate = 8000;
  const wav = new Blob([encodeWav(tone(5 * rate, 2), rate)]);
  const info = await readWavInfo(wav);
  {
    const { context, sources } = fakeContext();
    const { timer, setTimer, clearTimer } = fakeTimer();
    const player = await streamWav(context, wav, info, 0, info.frames, {}, { setTimer, clearTimer });
    await context.advance(context.currentTime, timer);
    assert.ok(sources.length > 1);
    player.stop();
    assert.ok(sources.every((s) => s.stopped && s.to === null), 'every piece stopped and let go');
    assert.equal(await player.ended, null);
    assert.ok(timer.cleared);
  }
  {
    let reads = 0;
    const failing = async (blob, start, end) => {
      if (++reads > 2) throw new Error('gone');
      return bytesOf(blob, start, end);
    };
    const { context } = fakeContext();
    const { timer, setTimer, clearTimer } = fakeTimer();
    const player = await streamWav(context, wav, info, 0, info.frames, {}, { read: failing, setTimer, clearTimer });
    await context.advance(context.currentTime, timer);
    assert.equal((await player.ended).message, 'gone');
    assert.ok(timer.cleared);
  }
  {
    // A take cut short on disk: the first piece already fails.
    const short = new Blob([await wav.slice(0, info.dataOffset + 100).arrayBuffer()]);
    const { context } = fakeContext();
    const { setTimer, clearTimer } = fakeTimer();
    await assert.rejects(streamWav(context, short, info, 0, info.frames, {}, { setTimer, clearTimer }), {
      message: 'Der Take ist kürzer als gespeichert.',
    });
  }
});
