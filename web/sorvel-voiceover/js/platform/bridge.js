// Calls to the host through the "sorvel" script message handler. Each post
// gets one answer: a resolved result or a rejection with a German text.

export function hostAvailable() {
  return Boolean(globalThis.webkit && globalThis.webkit.messageHandlers && globalThis.webkit.messageHandlers.sorvel);
}

export async function callHost(message) {
  if (!hostAvailable()) throw new Error('Die Verbindung zur App fehlt.');
  return globalThis.webkit.messageHandlers.sorvel.postMessage(message);
}

export async function saveFile(name, b64) {
  const path = await callHost({ cmd: 'save', name, b64 });
  if (typeof path !== 'string' || !path) throw new Error('Die App hat keinen Speicherort gemeldet.');
  return path;
}

export const reveal = (path) => callHost({ cmd: 'reveal', path });
export const notify = (title, body) => callHost({ cmd: 'notify', title, body });
export const sendToFinalCut = ({ path, name, dur, ch, rate }) =>
  callHost({ cmd: 'finalcut', path, name, dur, ch, rate });

// Raw bytes go through the app's binary channel (globalThis.sorvelBytes, only
// in the app's own page) in chunks of this size.
export const SAVE_CHUNK_BYTES = 8 * 1024 * 1024;

// A Blob read slice by slice, each only when asked for. Its stream reads
// barely faster, but the engine pushes a stream through without waiting for
// the reader: while the channel wrote, the take piled up once more in the
// network process and once more in the page.
function blobReader(blob) {
  return {
    size: blob.size,
    ownsPieces: true,
    piece: async (start, end) => new Uint8Array(await blob.slice(start, end).arrayBuffer()),
  };
}

// The piece of bytes at [start, end) as something the channel takes.
// A byte source ({ size, piece(start, end) }, as a rendered take) passes as is.
function reader(bytes) {
  if (typeof Blob !== 'undefined' && bytes instanceof Blob) return blobReader(bytes);
  if (bytes && typeof bytes.piece === 'function' && Number.isInteger(bytes.size)) return bytes;
  if (bytes instanceof ArrayBuffer) {
    return { size: bytes.byteLength, piece: (start, end) => new Uint8Array(bytes, start, end - start) };
  }
  if (ArrayBuffer.isView(bytes)) {
    const { buffer, byteOffset, byteLength } = bytes;
    return { size: byteLength, piece: (start, end) => new Uint8Array(buffer, byteOffset + start, end - start) };
  }
  throw new Error('Keine Daten');
}

// Writes on their way at once: the app writes one chunk to disk while the next
// is copied to it. The app takes them in order, so they land in order.
const WRITES_IN_FLIGHT = 3;
const READS_AHEAD = 2;

// The engine frees a dropped buffer only at its next collection, which during
// a save came after hundreds of megabytes: the slices read from a Blob piled
// up to the whole take once more in the page. Detaching a buffer frees it at
// once, but the channel pins what it is handed, and a pinned buffer cannot be
// detached. So each slice is copied into one of a few reused buffers and then
// detached. A buffer is reused only after the write that carried it has
// settled: the loop below keeps fewer than WRITES_IN_FLIGHT writes open while
// it copies. `size` is the largest piece (a small save needs no 8 MiB).
function reusedBuffers(count, size) {
  const buffers = [];
  let turn = 0;
  return (piece) => {
    const i = turn++ % count;
    if (!buffers[i]) buffers[i] = new Uint8Array(size);
    const copy = buffers[i].subarray(0, piece.byteLength);
    copy.set(piece);
    if (typeof piece.buffer.transfer === 'function') piece.buffer.transfer(0);
    return copy;
  };
}

// A new file in the voice-over folder written while its bytes are still being
// made (an encoder's output): write(bytes) gathers them into chunks that go to
// the app as they fill, at most WRITES_IN_FLIGHT at once; finish() publishes
// the file under a safe, unique name and resolves with its path; abort()
// leaves nothing behind. A failed write fails the next write or finish.
export async function openByteSink(name) {
  const channel = globalThis.sorvelBytes;
  if (!channel) throw new Error('Die Verbindung zur App fehlt.');
  const token = await channel.begin(name);
  const writes = [];
  let chunk = null;
  let filled = 0;
  let written = 0;
  const send = async () => {
    if (!filled) return;
    const piece = chunk.subarray(0, filled);
    chunk = null;
    filled = 0;
    const write = channel.write(token, piece);
    write.catch(() => {}); // awaited below in order
    writes.push(write);
    if (writes.length >= WRITES_IN_FLIGHT) await writes.shift();
  };
  return {
    get bytesWritten() {
      return written;
    },
    async write(bytes) {
      for (let o = 0; o < bytes.length; ) {
        if (!chunk) chunk = new Uint8Array(SAVE_CHUNK_BYTES);
        const n = Math.min(bytes.length - o, SAVE_CHUNK_BYTES - filled);
        chunk.set(bytes.subarray(o, o + n), filled);
        filled += n;
        o += n;
        written += n;
        if (filled === SAVE_CHUNK_BYTES) await send();
      }
    },
    async finish() {
      await send();
      while (writes.length) await writes.shift();
      const path = await channel.finish(token);
      if (typeof path !== 'string' || !path) throw new Error('Die App hat keinen Speicherort gemeldet.');
      return path;
    },
    abort() {
      writes.length = 0;
      return channel.abort(token).catch(() => {});
    },
  };
}

// Saves bytes as a new file in the voice-over folder under a safe, unique
// name; resolves with its path once it is on disk. The next piece is read
// while the current ones are written; any failure discards what was sent.
export async function saveBytes(name, bytes, onProgress) {
  const channel = globalThis.sorvelBytes;
  if (!channel) throw new Error('Die Verbindung zur App fehlt.');
  const source = reader(bytes);
  const total = source.size;
  const quiet = (promise) => {
    promise.catch(() => {}); // awaited later; a failure must not count as unhandled meanwhile
    return promise;
  };
  const read = (start) =>
    quiet(
      (async () => {
        try {
          return await source.piece(start, Math.min(total, start + SAVE_CHUNK_BYTES));
        } catch {
          throw new Error('Konnte nicht speichern: Die Aufnahme ließ sich nicht lesen.');
        }
      })(),
    );
  // Reading a Blob is the slowest step, so two pieces are on their way at
  // once, the first already while the app opens the file.
  const reads = [];
  let readFrom = 0;
  const readAhead = () => {
    for (; reads.length < READS_AHEAD && readFrom < total; readFrom += SAVE_CHUNK_BYTES) reads.push(read(readFrom));
  };
  readAhead();
  const token = await channel.begin(name);
  const writes = [];
  const staged = source.ownsPieces
    ? reusedBuffers(WRITES_IN_FLIGHT, Math.min(total, SAVE_CHUNK_BYTES))
    : (piece) => piece;
  try {
    for (let offset = 0; offset < total; ) {
      const chunk = staged(await reads.shift());
      readAhead();
      offset += chunk.byteLength;
      const written = offset;
      writes.push(quiet(channel.write(token, chunk).then(() => onProgress && onProgress(written / total))));
      // The first failure in order is the one to report.
      if (writes.length >= WRITES_IN_FLIGHT) await writes.shift();
    }
    while (writes.length) await writes.shift();
    const path = await channel.finish(token);
    if (typeof path !== 'string' || !path) throw new Error('Die App hat keinen Speicherort gemeldet.');
    if (total === 0 && onProgress) onProgress(1);
    return path;
  } catch (error) {
    channel.abort(token).catch(() => {});
    throw error;
  }
}
