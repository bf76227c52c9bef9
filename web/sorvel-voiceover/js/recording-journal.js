// The journal a running recording leaves behind: its metadata and the captured
// PCM in chunks of about a second. If the app dies mid-take, the next start
// rebuilds the take from whatever chunks made it to storage. No DOM here, so
// the chunk format and the rebuild are checked under node.

export const JOURNAL_VERSION = 1;
export const CHUNK_SECONDS = 1;

// FNV-1a over the bytes: cheap enough per second of audio and catches a chunk
// whose samples do not match what was written.
export function checksum(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) {
    h ^= bytes[i];
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

function channelBytes(channel) {
  return new Uint8Array(channel.buffer, channel.byteOffset, channel.byteLength);
}

export function journalMeta({ session, sampleRate, channelCount, started, device = '' }) {
  return { version: JOURNAL_VERSION, session, sampleRate, channelCount, started, device };
}

// One stored chunk: frames [start, start + frames) of every channel, each
// channel's samples as its own ArrayBuffer of Float32.
export function makeChunk(session, seq, start, channels) {
  const frames = channels[0].length;
  const buffers = channels.map((c) => c.slice().buffer);
  const sums = buffers.map((b) => checksum(new Uint8Array(b)));
  return { session, seq, start, frames, channels: buffers, sums };
}

// Whether a stored chunk can be trusted for this recording.
export function chunkProblem(meta, chunk) {
  if (!chunk || chunk.session !== meta.session) return 'fremd';
  if (!Number.isInteger(chunk.seq) || chunk.seq < 0) return 'Nummer';
  if (!Number.isInteger(chunk.start) || chunk.start < 0) return 'Position';
  if (!Number.isInteger(chunk.frames) || chunk.frames <= 0) return 'Länge';
  if (!Array.isArray(chunk.channels) || chunk.channels.length !== meta.channelCount) return 'Kanäle';
  if (!Array.isArray(chunk.sums) || chunk.sums.length !== meta.channelCount) return 'Prüfsumme';
  for (let c = 0; c < chunk.channels.length; c++) {
    const buffer = chunk.channels[c];
    if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== chunk.frames * 4) return 'Länge';
    if (checksum(new Uint8Array(buffer)) !== chunk.sums[c]) return 'Prüfsumme';
  }
  return null;
}

// Collects the capture's blocks and hands out whole chunks of `chunkFrames`.
export class Chunker {
  constructor(session, channelCount, chunkFrames) {
    this.session = session;
    this.channelCount = channelCount;
    this.chunkFrames = chunkFrames;
    this.pending = [];
    this.pendingFrames = 0;
    this.seq = 0;
    this.written = 0; // frames already handed out
  }

  // channels: one Float32Array per channel, all of the same length.
  push(channels) {
    this.pending.push(channels.map((c) => new Float32Array(c)));
    this.pendingFrames += channels[0].length;
    const out = [];
    while (this.pendingFrames >= this.chunkFrames) out.push(this.take(this.chunkFrames));
    return out;
  }

  // Whatever is left, as a last short chunk (or null).
  flush() {
    return this.pendingFrames > 0 ? this.take(this.pendingFrames) : null;
  }

  take(frames) {
    const channels = Array.from({ length: this.channelCount }, () => new Float32Array(frames));
    let filled = 0;
    while (filled < frames) {
      const head = this.pending[0];
      const n = Math.min(head[0].length, frames - filled);
      for (let c = 0; c < this.channelCount; c++) channels[c].set(head[c].subarray(0, n), filled);
      filled += n;
      if (n === head[0].length) this.pending.shift();
      else this.pending[0] = head.map((ch) => ch.subarray(n));
    }
    this.pendingFrames -= frames;
    const chunk = makeChunk(this.session, this.seq++, this.written, channels);
    this.written += frames;
    return chunk;
  }
}

// Rebuilds a take from the chunks that survived. Broken chunks are left out;
// of two chunks with the same number the sound one wins. A hole between good
// chunks (a lost chunk in the middle) becomes silence so the rest keeps its
// timing; a lost tail just ends the take earlier.
export function rebuildTake(meta, chunks) {
  const problems = [];
  const good = new Map();
  for (const chunk of chunks) {
    const problem = chunkProblem(meta, chunk);
    if (problem) {
      problems.push({ seq: chunk && chunk.seq, problem });
      continue;
    }
    const earlier = good.get(chunk.seq);
    if (earlier && (earlier.start !== chunk.start || earlier.frames !== chunk.frames)) {
      problems.push({ seq: chunk.seq, problem: 'doppelt' });
      continue;
    }
    good.set(chunk.seq, chunk);
  }
  const ordered = [...good.values()].sort((a, b) => a.seq - b.seq);
  // Chunks must follow each other; one that overlaps the one before is not trusted.
  const placed = [];
  let end = 0;
  for (const chunk of ordered) {
    if (chunk.start < end) {
      problems.push({ seq: chunk.seq, problem: 'Position' });
      continue;
    }
    placed.push(chunk);
    end = chunk.start + chunk.frames;
  }
  const channels = Array.from({ length: meta.channelCount }, () => new Float32Array(end));
  const gaps = [];
  let at = 0;
  for (const chunk of placed) {
    if (chunk.start > at) gaps.push({ start: at, frames: chunk.start - at });
    for (let c = 0; c < meta.channelCount; c++) channels[c].set(new Float32Array(chunk.channels[c]), chunk.start);
    at = chunk.start + chunk.frames;
  }
  return { channels, sampleRate: meta.sampleRate, frames: end, gaps, problems };
}

// The question asked at start-up about a recording that was not finished.
export function recoveryQuestion(meta, frames, formatTime) {
  const when = new Date(meta.started);
  const date = when.toLocaleDateString('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' });
  const time = when.toLocaleTimeString('de-DE', { hour: '2-digit', minute: '2-digit' });
  return `Eine Aufnahme vom ${date}, ${time} Uhr wurde nicht beendet. ` +
    `${formatTime(frames / meta.sampleRate)} davon ließen sich retten. Als Take behalten oder verwerfen?`;
}
