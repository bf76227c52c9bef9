// The capture's audio-thread half, loaded into the audio context's worklet.
// It copies each render quantum of the input into a ring of fixed buffers and
// transfers every full one straight to the capture worker through its own
// message port, so nothing the page's main thread does can delay or drop a
// sample. The worker hands each buffer back once it has read it.
//
// Messages on the node's port, from the page:
//   { sink: MessagePort }   where the blocks go (once)
//   { take: n }             blocks from the next quantum on belong to take n
//   { stop: n }             take n ends after this quantum: the part-filled
//                           buffer goes out, then { end: n }. Where stand-ins
//                           were taken out of the take, the engine still holds
//                           that much of the device's audio from before the
//                           stop: the take runs on until it has come (or a
//                           second past its due time), then ends
// To the sink: { samples: Float32Array, take: n | 0, frame, repaired }, { end: n }, and
// { start: n, time } with the context time of take n's first frame.
// From the sink: { reuse: Float32Array }.
// Every block also says how many of the engine's stand-in quanta were taken
// out of the input so far (repaired), see input-repair.js.

import { InputRepair } from './input-repair.js';

const BLOCK = 2048;
const RING = 16;

class CaptureProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.sink = null;
    this.free = [];
    for (let i = 0; i < RING; i++) this.free.push(new Float32Array(BLOCK));
    this.buffer = this.free.pop();
    this.filled = 0;
    this.take = 0;
    this.frame = 0; // the first frame of `buffer`, counted from the node's start
    this.pending = []; // blocks held until the sink is there
    this.repair = new InputRepair();
    this.takeDrops = 0; // stand-ins taken out before the take's first frame
    this.finishing = null; // { take, owed, until }: a stopped take collecting what the engine still holds
    this.port.onmessage = (e) => this.command(e.data);
  }

  command(data) {
    if (data.sink) {
      this.sink = data.sink;
      this.sink.onmessage = (e) => {
        if (e.data.reuse && e.data.reuse.length === BLOCK && this.free.length < RING) this.free.push(e.data.reuse);
      };
      for (const message of this.pending) this.send(message);
      this.pending = [];
    } else if (data.take) {
      if (this.finishing) this.end();
      // Quanta still held go into the take if they turn out real: they came
      // in before it, which the take's start time then says.
      this.flush();
      this.take = data.take;
      this.starting = true;
    } else if (data.stop) {
      if (this.take !== data.stop || this.finishing) return;
      // Owed: the stand-ins taken out of this take, and those still held
      // (the next quanta tell whether they were real; either way the take
      // gets that many more of the device's quanta).
      const owed = this.starting ? 0 : this.repair.dropped - this.takeDrops + this.repair.pending;
      if (owed > 0) {
        this.finishing = { owed, until: currentTime + (owed * 128) / sampleRate + 1 };
        return;
      }
      this.end();
    }
  }

  end() {
    this.flush();
    this.send({ end: this.take });
    this.take = 0;
    this.finishing = null;
  }

  send(message) {
    if (!this.sink) {
      this.pending.push(message);
      return;
    }
    if (message.samples) this.sink.postMessage(message, [message.samples.buffer]);
    else this.sink.postMessage(message);
  }

  // Sends what the buffer holds and starts a fresh one.
  flush() {
    if (!this.filled) return;
    const samples = this.filled === BLOCK ? this.buffer : this.buffer.slice(0, this.filled);
    this.send({ samples, take: this.take, frame: this.frame, repaired: this.repair.dropped });
    if (samples !== this.buffer) this.free.push(this.buffer);
    this.buffer = this.free.pop() || new Float32Array(BLOCK);
    this.frame += this.filled;
    this.filled = 0;
  }

  // Quanta of the input (null: a quantum of silence) into the ring.
  append(quanta) {
    for (const q of quanta) {
      const frames = q ? q.length : 128;
      let from = 0;
      while (from < frames) {
        const n = Math.min(frames - from, BLOCK - this.filled);
        if (q) this.buffer.set(q.subarray(from, from + n), this.filled);
        else this.buffer.fill(0, this.filled, this.filled + n);
        this.filled += n;
        from += n;
        if (this.filled === BLOCK) this.flush();
      }
    }
  }

  process(inputs) {
    const input = inputs[0];
    // No channel: the stream has not started or paused; that time is silence.
    // Only the first channel is recorded (see the node's options).
    const channel = input && input.length ? input[0] : null;
    const quanta = channel ? this.repair.push(channel) : [...this.repair.release(), null];
    if (this.starting && quanta.length) {
      // The first of these quanta is the take's first frame; it came in
      // this many quanta ago (held while it might have been a stand-in).
      this.starting = false;
      this.takeDrops = this.repair.dropped;
      this.send({ start: this.take, time: currentTime - ((quanta.length - 1) * 128) / sampleRate });
    }
    const finishing = this.finishing;
    if (!finishing) {
      this.append(quanta);
      return true;
    }
    // A stopped take takes only what the engine owed it from before the stop.
    const taken = quanta.slice(0, finishing.owed);
    this.append(taken);
    finishing.owed -= taken.length;
    if (finishing.owed <= 0 || currentTime >= finishing.until) this.end();
    return true;
  }
}

registerProcessor('sorvel-capture', CaptureProcessor);
