// The bytes of a file being imported, read once: { size, read(start, end),
// release(offset), close() }. A chosen file is a Blob, read in slices where
// asked; a dropped file is the window's stream of it, read from its start
// and kept only from the last offset released on, so neither is ever held
// whole.

import { bytesOf } from '../audio/wav.js';

const UNREADABLE = 'Die Datei ist nicht mehr lesbar.';

export function blobSource(blob) {
  return {
    size: blob.size,
    read: (start, end) => bytesOf(blob, start, Math.min(end, blob.size)),
    release() {},
    close() {},
  };
}

// A ReadableStream of `size` bytes. read() may go back to any byte not yet
// released; release(offset) lets go of everything before offset, also of
// bytes not yet arrived (a jump forward keeps nothing it passes).
export class StreamSource {
  constructor(stream, size) {
    this.reader = stream.getReader();
    this.size = size;
    this.stream = true; // read forward only
    this.chunks = []; // Uint8Arrays from offset `start` on, ending at `end`
    this.start = 0;
    this.end = 0;
    this.released = 0;
  }

  async read(start, end) {
    end = Math.min(end, this.size);
    if (start < this.start) throw new Error(UNREADABLE);
    while (this.end < end) {
      const { done, value } = await this.reader.read();
      if (done) break;
      if (!value.byteLength) continue;
      this.end += value.byteLength;
      if (this.end <= this.released) {
        this.start = this.end;
        continue;
      }
      this.chunks.push(value);
    }
    if (this.end < end) throw new Error(UNREADABLE);
    const out = new Uint8Array(Math.max(0, end - start));
    let at = this.start;
    for (const chunk of this.chunks) {
      const chunkEnd = at + chunk.byteLength;
      if (chunkEnd > start && at < end) {
        const from = Math.max(start, at);
        const to = Math.min(end, chunkEnd);
        out.set(chunk.subarray(from - at, to - at), from - start);
      }
      if (chunkEnd >= end) break;
      at = chunkEnd;
    }
    return out;
  }

  release(offset) {
    this.released = Math.max(this.released, offset);
    while (this.chunks.length && this.start + this.chunks[0].byteLength <= offset) {
      this.start += this.chunks.shift().byteLength;
    }
  }

  close() {
    this.chunks = [];
    this.reader.cancel().catch(() => {});
  }
}
