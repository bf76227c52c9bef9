// Takes the engine's stand-in quanta back out of a captured input. When the
// engine's media stream source has less than a render quantum buffered from
// the device, it hands the graph the quantum before once more (or silence,
// when it holds nothing at all) and keeps every sample it has for the next
// quantum: the stream grows by one quantum and the recording tears there,
// though nothing of the device's audio is lost. Such a quantum is a bitwise
// copy of the one before, or exact silence right after sound, which a
// microphone never delivers; it is held until the next quantum differs and
// then dropped. Under load the engine went without audio for 74 ms once (a
// run of silence), so the hold is long. A signal that really stays the same
// (a muted input, a synthetic tone repeating every quantum) outlasts `hold`
// quanta and is handed on whole, late by at most that much; exact silence
// between sounds shorter than the hold is taken for the engine's.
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
      this.dropped += this.pending;
      this.pending = 0;
    }
    // After silence, silence is what the engine hands on either way.
    const standIn = !this.steady && this.kept && !this.keptSilent && quantum.length === this.kept.length
      && (same(quantum, this.kept) || silent(quantum));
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
