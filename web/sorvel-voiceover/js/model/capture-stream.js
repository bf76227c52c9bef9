// A running take written to storage as it arrives, as one new stream of
// blocks (a take of its own, or the audio a punch puts into its take), so
// that neither the page's main thread nor the capture's memory ever holds
// the whole recording. The
// capture worker drives it; no DOM. Mono blocks are written to every channel
// of the take they go into.

import { TakeWriter } from './take-writer.js';

export class CaptureStream {
  // store: a store or a promise of one (opened while the first blocks wait).
  constructor(store, { sampleRate, channelCount = 1 }) {
    this.channelCount = channelCount;
    this.writer = null;
    this.failure = null;
    this.frames = 0;
    this.chain = Promise.resolve(store)
      .then((s) => {
        this.writer = new TakeWriter(s, { sampleRate, channelCount, format: { bits: 32, float: true } });
      })
      .catch((error) => (this.failure = error));
  }

  // One block (Float32Array at the take's rate); written in order.
  push(block) {
    if (!block.length || this.failure) return;
    const n = this.channelCount;
    const out = new Float32Array(block.length * n);
    if (n === 1) out.set(block);
    else for (let i = 0, j = 0; i < block.length; i++) for (let c = 0; c < n; c++) out[j++] = block[i];
    this.frames += block.length;
    this.chain = this.chain
      .then(() => (this.failure ? null : this.writer.append(new Uint8Array(out.buffer))))
      .catch((error) => (this.failure = this.failure || error));
  }

  // Once every block is stored: the stream's pieces (none when nothing came).
  // A failure frees what was written and throws.
  async finish() {
    await this.chain;
    if (this.failure) {
      await this.abort();
      throw this.failure;
    }
    if (!this.frames) {
      await this.abort();
      return [];
    }
    try {
      return await this.writer.finishStream();
    } catch (error) {
      await this.abort();
      throw error;
    }
  }

  // The same, stored as a take of its own named `name` (its last block, piece
  // list and record in one transaction); null when nothing came.
  async finishTake({ name }) {
    await this.chain;
    if (this.failure || !this.frames) {
      await this.abort();
      if (this.failure) throw this.failure;
      return null;
    }
    // The writer frees its blocks itself when the take cannot be stored.
    return this.writer.finish({ name });
  }

  // Frees every block written so far.
  async abort() {
    await this.chain.catch(() => {});
    if (this.writer) await this.writer.abort().catch(() => {});
  }
}
