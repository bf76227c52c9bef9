import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CaptureSink, WAVE_COLUMNS_PER_SECOND } from '../../web/sorvel-voiceover/js/model/capture-sink.js';
import { recoverTakes } from '../../web/sorvel-voiceover/js/model/recovery.js';
import { captureRate } from '../../web/sorvel-voiceover/js/platform/recorder.js';
import { sine } from './support/audio-fixtures.mjs';

const BLOCK = 2048; // what the capture worklet transfers at a time
const FREQ = 997;

// Feeds `signal` to the sink in the worklet's block size.
function feed(sink, signal, recording = true) {
  for (let i = 0; i < signal.length; i += BLOCK) sink.push(signal.slice(i, i + BLOCK), recording);
}

// Largest difference from the ideal tone at `rate`, away from the ends where the
// conversion starts and stops against silence; the tone starts at frame `start`.
function worstError(samples, rate, start = 0) {
  let worst = 0;
  const edge = Math.round(rate * 0.01);
  for (let i = edge; i < samples.length - edge; i++) {
    const ideal = 0.5 * Math.sin((2 * Math.PI * FREQ * (i + start)) / rate);
    worst = Math.max(worst, Math.abs(samples[i] - ideal));
  }
  return 20 * Math.log10(worst);
}

// A take keeps the microphone's rate when it is the 48 kHz asked for, whatever rate
// the page's audio graph runs at; otherwise it keeps the graph's rate.
const CASES = [
  { graph: 44100, device: 48000, take: 48000 },
  { graph: 48000, device: 48000, take: 48000 },
  { graph: 48000, device: 44100, take: 48000 },
  { graph: 44100, device: 44100, take: 44100 },
  { graph: 44100, device: 0, take: 44100 }, // the engine did not say
  { graph: 44100, device: 96000, take: 44100 },
];

test('a take is kept at the device rate asked for, converted from the graph rate without loss in band, and journalled frame for frame', () => {
  for (const { graph, device, take } of CASES) {
    assert.equal(captureRate(graph, device), take, `${graph}/${device}`);
    const records = [];
    const sink = new CaptureSink({ graphRate: graph, sampleRate: take, onJournal: (bytes) => records.push(bytes) });
    sink.startTake();
    sink.journalAs({ id: 't', name: null, created: 0, sampleRate: take, channelCount: 1 });
    // 1.3 s in whole and part blocks: the length ends on an odd frame.
    const tone = sine(20 * Math.log10(0.5), 1.3, graph, FREQ);
    feed(sink, tone.subarray(0, tone.length - 7));
    const level = sink.level();
    const { channels, sampleRate } = sink.finishTake();
    const got = channels[0];
    assert.equal(sampleRate, take);
    assert.equal(got.length, Math.round(((tone.length - 7) * take) / graph), `${graph}/${device}`);
    assert.ok(worstError(got, take) < -80, `${graph}/${device}: ${worstError(got, take).toFixed(1)} dB`);
    // What the journal kept is the take, frame for frame, with no gap.
    const [rescued] = recoverTakes(records).takes;
    assert.equal(rescued.gaps.length, 0);
    assert.deepEqual(rescued.channels[0], got);
    // The live waveform: one min/max pair per column, the tone's extremes.
    const width = Math.round(take / WAVE_COLUMNS_PER_SECOND);
    assert.ok(level.wave.length / 2 >= Math.floor((got.length - width * 2) / width), `${level.wave.length}`);
    assert.ok(Math.abs(Math.max(...level.wave) - 0.5) < 0.01 && Math.abs(Math.min(...level.wave) + 0.5) < 0.01);
  }
});

test('a punch-in is kept at the rate of the take it goes into, converted once from the graph rate', () => {
  // Graph and input rate stay 44.1/48 kHz; the punched take has its own rate.
  for (const takeRate of [44100, 48000, 22050, 96000]) {
    const sink = new CaptureSink({ graphRate: 44100, sampleRate: 48000 });
    sink.startTake({ sampleRate: takeRate });
    const tone = sine(20 * Math.log10(0.5), 0.7, 44100, FREQ);
    feed(sink, tone);
    const level = sink.level();
    const { channels, sampleRate } = sink.finishTake();
    assert.equal(sampleRate, takeRate);
    assert.equal(channels[0].length, Math.round((tone.length * takeRate) / 44100), `${takeRate}`);
    // The running clock counts the take's own frames.
    assert.ok(level.frames > 0.6 * takeRate && level.frames <= channels[0].length, `${level.frames}`);
    assert.ok(Math.abs(level.seconds - level.frames / takeRate) < 1e-9);
    assert.ok(worstError(channels[0], takeRate) < -80, `${takeRate}: ${worstError(channels[0], takeRate).toFixed(1)} dB`);
    if (takeRate === 44100) assert.deepEqual(channels[0], tone, 'the graph rate is copied as it is');
  }
});

test('blocks before the take only drive the level; a new take starts the conversion over', () => {
  const sink = new CaptureSink({ graphRate: 44100, sampleRate: 48000 });
  const tone = sine(20 * Math.log10(0.5), 1.5, 44100, FREQ);
  const start = 0.5 * 44100;
  feed(sink, tone.subarray(0, start), false);
  assert.equal(sink.level().frames, 0);
  sink.startTake();
  feed(sink, tone.subarray(start));
  const got = sink.finishTake().channels[0];
  assert.equal(got.length, 48000);
  assert.ok(worstError(got, 48000, 24000) < -80, `${worstError(got, 48000, 24000).toFixed(1)} dB`);
  assert.equal(sink.finishTake(), null);
});

test('the level report holds the loudest sample since the last one, a latched clip light and the short-term loudness', () => {
  const sink = new CaptureSink({ graphRate: 48000 });
  feed(sink, sine(-6, 3, 48000, 1000), false);
  const first = sink.level();
  assert.ok(Math.abs(20 * Math.log10(first.peak) + 6) < 0.1, `${first.peak}`);
  assert.equal(first.clip, false);
  // A full-scale 1 kHz sine reads about -3 LUFS; 3 s of one at -6 dBFS about -9.
  assert.ok(Math.abs(first.shortTerm + 9) < 0.5, `${first.shortTerm}`);
  feed(sink, sine(0, 0.1, 48000, 1000).map((v) => v * 1.2), false);
  feed(sink, sine(-40, 0.1, 48000, 1000), false);
  const loud = sink.level();
  assert.equal(loud.clip, true);
  assert.ok(loud.peak > 1, `${loud.peak}`);
  feed(sink, sine(-40, 0.1, 48000, 1000), false);
  const after = sink.level();
  assert.equal(after.clip, true, 'the light stays lit');
  assert.ok(Math.abs(20 * Math.log10(after.peak) + 40) < 0.1, 'the peak starts over');
  sink.resetClip();
  assert.equal(sink.level().clip, false);
});
