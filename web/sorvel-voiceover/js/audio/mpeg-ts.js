// The MPEG audio (layer I/II, as broadcasts and DVDs carry it) of an MPEG
// transport stream, found in bytes that arrive slice by slice: the program
// table names the first program's streams, and the payload of its first
// MPEG audio stream's PES packets comes out in order, for a decoder that
// finds the frames itself. Video and other streams are passed over. No DOM.

const PACKET = 188;
const SYNC = 0x47;
// Stream types of MPEG-1 and MPEG-2 audio in a program map.
const MPEG_AUDIO = [0x03, 0x04];

// Whether `b` begins as a transport stream: sync bytes a packet apart.
export function isTransportStream(b) {
  return b.length >= 2 * PACKET + 1 && b[0] === SYNC && b[PACKET] === SYNC && b[2 * PACKET] === SYNC;
}

export class TransportAudio {
  constructor() {
    this.pending = new Uint8Array(0);
    this.pmt = -1; // the program map's PID, once the PAT is read
    this.audio = -1; // the audio stream's PID, once the PMT is read
    this.noAudio = false; // the PMT names no MPEG audio
    this.inPes = false; // within a PES packet of the audio stream
  }

  // Takes the next slice; returns the audio payload it holds (Uint8Arrays).
  push(bytes) {
    const b = new Uint8Array(this.pending.length + bytes.length);
    b.set(this.pending);
    b.set(bytes, this.pending.length);
    const out = [];
    let o = 0;
    while (o + PACKET <= b.length) {
      if (b[o] !== SYNC) {
        o++; // lost sync: look for the next packet
        continue;
      }
      this.packet(b.subarray(o, o + PACKET), out);
      o += PACKET;
    }
    this.pending = b.slice(o);
    return out;
  }

  packet(p, out) {
    const pid = ((p[1] & 0x1f) << 8) | p[2];
    const start = p[1] & 0x40;
    const control = (p[3] >> 4) & 3;
    if (!(control & 1)) return; // no payload
    let at = 4 + (control & 2 ? 1 + p[4] : 0);
    if (at >= PACKET) return;
    if (pid === 0 || pid === this.pmt) {
      if (start) this.section(p.subarray(at + 1 + p[at]), pid === 0);
      return;
    }
    if (pid !== this.audio) return;
    if (start) {
      // A PES header: start code, stream id, length, flags and its own length.
      if (p[at] !== 0 || p[at + 1] !== 0 || p[at + 2] !== 1 || at + 9 > PACKET) {
        this.inPes = false;
        return;
      }
      at += 9 + p[at + 8];
      this.inPes = true;
    }
    if (this.inPes && at < PACKET) out.push(p.slice(at));
  }

  // A PAT (the first program's map PID) or PMT (its first MPEG audio stream).
  section(s, pat) {
    if (s.length < 12) return;
    const length = Math.min(s.length, 3 + (((s[1] & 0x0f) << 8) | s[2])) - 4; // less the CRC
    if (pat) {
      if (s[0] !== 0 || this.pmt >= 0) return;
      for (let o = 8; o + 4 <= length; o += 4) {
        const program = (s[o] << 8) | s[o + 1];
        if (program) {
          this.pmt = ((s[o + 2] & 0x1f) << 8) | s[o + 3];
          return;
        }
      }
      return;
    }
    if (s[0] !== 2 || this.audio >= 0) return;
    let o = 12 + (((s[10] & 0x0f) << 8) | s[11]);
    for (; o + 5 <= length; o += 5 + (((s[o + 3] & 0x0f) << 8) | s[o + 4])) {
      if (MPEG_AUDIO.includes(s[o])) {
        this.audio = ((s[o + 1] & 0x1f) << 8) | s[o + 2];
        return;
      }
    }
    this.noAudio = true;
  }
}
