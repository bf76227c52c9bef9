// Takes the engine's stand-in quanta back out of a captured input. When the
// engine's media stream source misses its lock (the thread that fills it is
// holding it), the graph gets the quantum before once more; when it holds less
// than a quantum of the device's audio, silence. Either way it keeps every
// sample for the quanta after: the stream grows by one quantum and the
// recording tears there, though nothing of the device's audio is lost. Such a quantum is a bitwise
// copy of the one before, or whole quanta of exact silence with sound right
// up to their first frame and on again from their last: a microphone never
// delivers either, and a loop or virtual device whose silence starts and ends
// anywhere in a quantum is left alone. A candidate is held until the next
// quantum shows what it was. Under load the engine went without audio for
// 74 ms once, so the hold is long. A signal that really stays the same (a
// synthetic tone repeating every quantum) outlasts `hold` quanta and is
// handed on whole, late by at most that much.
//
// Dropping keeps the device's samples in order; a take's start time still
// says when its first one reached the graph.
//
// No DOM: the capture worklet drives it, node tests feed it directly.

export class InputRepair {
  constructor({ hold = 64 } = {}) {
    this.hold = hold;
    this.kept = null; // copy of the last quantum handed on
    this.keptSilent = false;
    this.held = null; // the quantum held `pending` times
    this.pending = 0;
    this.steady = false; // the signal repeats for real: hand on as it comes
    this.dropped = 0; // quanta taken out so far
  }

  // One quantum as the engine delivered it (read at once, not kept). Returns
  // the quanta to hand on now, in order; when there are any, the last of them
  // is this one.
  push(quantum) {
    if (this.pending) {
      if (same(quantum, this.held)) {
        if (++this.pending < this.hold) return [];
        this.steady = true;
        return this.release();
      }
      // Silence the device's sound does not go on from at once was real.
      if (silent(this.held) && quantum[0] === 0) return [...this.release(), ...this.next(quantum)];
      this.dropped += this.pending;
      this.pending = 0;
    }
    return this.next(quantum);
  }

  next(quantum) {
    const kept = this.kept;
    const standIn = !this.steady && kept && !this.keptSilent && quantum.length === kept.length
      && (same(quantum, kept) || (kept[kept.length - 1] !== 0 && silent(quantum)));
    if (standIn) {
      this.held = Float32Array.from(quantum);
      this.pending = 1;
      return [];
    }
    if (!this.kept || !same(quantum, this.kept)) this.steady = false;
    this.kept = Float32Array.from(quantum);
    this.keptSilent = silent(quantum);
    return [this.kept];
  }

  // The held quanta as real audio (a take ends, the input pauses).
  release() {
    const out = [];
    for (let i = 0; i < this.pending; i++) out.push(this.held);
    if (this.pending) {
      this.kept = this.held;
      this.keptSilent = silent(this.held);
    }
    this.pending = 0;
    return out;
  }
}

function same(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function silent(q) {
  for (let i = 0; i < q.length; i++) if (q[i] !== 0) return false;
  return true;
}
