// Where captured blocks go, off the page's main thread: the input's level
// (peak, clip light, short-term loudness) from the moment the input is open,
// and while a take runs its samples at the take's rate, the rescue journal
// and a coarse waveform to draw live. No DOM: the capture worker drives it,
// and node tests feed it directly.

import { peak } from '../audio/dsp.js';
import { LoudnessMeter } from '../audio/loudness.js';
import { ClipLight } from '../audio/meter.js';
import { Resampler } from '../audio/resample.js';
import { JournalWriter } from './recovery.js';

// Columns of the live waveform per second of the take.
export const WAVE_COLUMNS_PER_SECOND = 50;

export class CaptureSink {
  // Blocks arrive at graphRate; takes are kept at sampleRate.
  // onJournal(bytes, seq): a journal record of the running take is ready.
  constructor({ graphRate, sampleRate = graphRate, onJournal = null }) {
    this.graphRate = graphRate;
    this.sampleRate = sampleRate;
    this.onJournal = onJournal;
    this.loudness = new LoudnessMeter(graphRate, 1);
    this.clip = new ClipLight();
    this.take = null;
    this.resetLevel();
  }

  resetLevel() {
    this.peak = 0;
    this.wave = [];
  }

  // Starts a take; blocks pushed with `recording` from now on belong to it.
  // It is kept at `sampleRate` (a punch-in takes the rate of the take it goes
  // into), converted straight from the graph's rate. meta (for the journal)
  // may come later through journalAs. onBlock(block) sees each of its blocks
  // at the take's rate as it comes; with hold false they are not gathered
  // (a take written away as it runs), and finishTake has no samples.
  startTake({ sampleRate = this.sampleRate, onBlock = null, hold = true } = {}) {
    const converter = this.graphRate !== sampleRate ? new Resampler(this.graphRate, sampleRate, 1) : null;
    this.take = { sampleRate, blocks: [], frames: 0, peak: 0, converter, journal: null, column: null, onBlock, hold };
    return this.take;
  }

  // Writes the running take to the journal under `meta`, including what it
  // already holds.
  journalAs(meta) {
    const take = this.take;
    if (!take || take.journal || !this.onJournal) return;
    take.journal = new JournalWriter(meta, (bytes, seq) => this.onJournal(bytes, seq));
    for (const block of take.blocks) take.journal.push([block]);
  }

  // One captured block at the graph's rate.
  push(samples, recording) {
    this.clip.feed([samples]);
    this.loudness.push([samples]);
    // The meter shows the sample peak, as recorded.
    const p = peak([samples]);
    if (p > this.peak) this.peak = p;
    if (recording) this.record(samples);
  }

  // A block of the running take at the graph's rate, kept (and journalled)
  // at the take's. Blocks that came before the take was described go
  // through here late, without touching the level again.
  record(samples) {
    const take = this.take;
    if (take) this.keep(take.converter ? take.converter.push([samples])[0] : new Float32Array(samples));
  }

  keep(block) {
    const take = this.take;
    if (!block.length) return;
    if (take.hold) take.blocks.push(block);
    if (take.onBlock) take.onBlock(block);
    take.frames += block.length;
    if (take.journal) take.journal.push([block]);
    this.columns(block);
  }

  // The live waveform: min and max of each column's frames, handed on with
  // the level.
  columns(block) {
    const take = this.take;
    const width = Math.max(1, Math.round(take.sampleRate / WAVE_COLUMNS_PER_SECOND));
    let column = take.column || { min: 0, max: 0, n: 0 };
    for (let i = 0; i < block.length; i++) {
      const v = block[i];
      if (column.n === 0 || v < column.min) column.min = v;
      if (column.n === 0 || v > column.max) column.max = v;
      const a = v < 0 ? -v : v;
      if (a > take.peak) take.peak = a;
      if (++column.n === width) {
        this.wave.push(column.min, column.max);
        column = { min: 0, max: 0, n: 0 };
      }
    }
    take.column = column;
  }

  // What the meter shows since the last report; the peak starts over.
  level() {
    const report = {
      peak: this.peak,
      clip: this.clip.lit,
      shortTerm: this.loudness.shortTerm,
      frames: this.take ? this.take.frames : 0,
      seconds: this.take ? this.take.frames / this.take.sampleRate : 0,
      wave: Float32Array.from(this.wave),
    };
    this.resetLevel();
    return report;
  }

  resetClip() {
    this.clip.reset();
  }

  // Ends the take: its samples (null when not held), with the converter's
  // tail, its frames, and the rest of the journal.
  finishTake() {
    const take = this.take;
    if (!take) return null;
    if (take.converter) this.keep(take.converter.finish()[0]);
    if (take.journal) take.journal.finish();
    this.take = null;
    if (!take.hold) return { channels: null, frames: take.frames, sampleRate: take.sampleRate, peak: take.peak };
    const pcm = new Float32Array(take.frames);
    let offset = 0;
    for (const block of take.blocks) {
      pcm.set(block, offset);
      offset += block.length;
    }
    return { channels: [pcm], frames: take.frames, sampleRate: take.sampleRate, peak: take.peak };
  }
}
