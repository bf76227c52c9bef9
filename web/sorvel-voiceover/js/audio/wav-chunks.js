// Extra RIFF chunks for delivered WAV files: the broadcast extension `bext`
// (version 2, with the loudness values broadcast houses read) and markers as
// `cue ` points named by `labl` entries in a `LIST`/`adtl` chunk. No DOM.

export const ORIGINATOR = 'Sorvel Voiceover';

// A loudness field with no value (silence has no loudness).
const UNSET = 0x7fff;
const BEXT_FIXED_BYTES = 602;

function chunk(id, body) {
  const out = new Uint8Array(8 + body.length + (body.length & 1));
  for (let i = 0; i < 4; i++) out[i] = id.charCodeAt(i);
  new DataView(out.buffer).setUint32(4, body.length, true);
  out.set(body, 8);
  return out;
}

// bext text fields are ASCII: German letters are spelled out, anything else
// outside printable ASCII and line ends becomes '_'.
const SPELLED = { ä: 'ae', ö: 'oe', ü: 'ue', Ä: 'Ae', Ö: 'Oe', Ü: 'Ue', ß: 'ss' };
export function asciiText(text) {
  return Array.from(String(text), (c) => SPELLED[c] ?? ((c >= ' ' && c <= '~') || c === '\r' || c === '\n' ? c : '_')).join('');
}

function putAscii(bytes, offset, length, text) {
  const t = asciiText(text).slice(0, length);
  for (let i = 0; i < t.length; i++) bytes[offset + i] = t.charCodeAt(i);
}

// Hundredths of the value, or the "no value" mark for a value that is not finite.
export function hundredths(value) {
  if (!Number.isFinite(value)) return UNSET;
  return Math.max(-32768, Math.min(32766, Math.round(value * 100)));
}

const two = (n) => String(n).padStart(2, '0');

// The `bext` chunk. `date` is the origination time (local clock, as the
// standard asks); `loudness` is a measurement of audio/loudness.js
// ({ integrated, range, truePeak, momentaryMax, shortTermMax }) or null.
export function bextChunk({ description = '', originator = ORIGINATOR, reference = '', date = new Date(), loudness = null, codingHistory = '' } = {}) {
  const history = asciiText(codingHistory);
  const body = new Uint8Array(BEXT_FIXED_BYTES + history.length);
  const view = new DataView(body.buffer);
  putAscii(body, 0, 256, description);
  putAscii(body, 256, 32, originator);
  putAscii(body, 288, 32, reference);
  putAscii(body, 320, 10, `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`);
  putAscii(body, 330, 8, `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`);
  // TimeReference (338, 8 bytes) stays 0: the file starts at the take's start.
  view.setUint16(346, 2, true);
  // UMID (348, 64 bytes) stays empty.
  const l = loudness || {};
  const fields = [l.integrated, l.range, l.truePeak, l.momentaryMax, l.shortTermMax];
  fields.forEach((v, i) => view.setInt16(412 + 2 * i, hundredths(v), true));
  // 180 reserved bytes follow, then the coding history.
  putAscii(body, BEXT_FIXED_BYTES, history.length, history);
  return chunk('bext', body);
}

// `cue ` and `LIST`/`adtl` chunks for markers [{ frame, name }] (frames of
// the exported file, sorted or not); empty when there are none.
export function cueChunks(markers) {
  if (!markers || !markers.length) return new Uint8Array(0);
  const cue = new Uint8Array(4 + 24 * markers.length);
  const view = new DataView(cue.buffer);
  view.setUint32(0, markers.length, true);
  const labels = [new Uint8Array([0x61, 0x64, 0x74, 0x6c])]; // "adtl"
  const encoder = new TextEncoder();
  markers.forEach(({ frame, name }, i) => {
    const o = 4 + 24 * i;
    const id = i + 1;
    view.setUint32(o, id, true);
    view.setUint32(o + 4, frame, true);
    for (let k = 0; k < 4; k++) cue[o + 8 + k] = 'data'.charCodeAt(k);
    view.setUint32(o + 20, frame, true);
    // A NUL inside would end the label early for every reader.
    const text = encoder.encode(String(name ?? '').replace(/\u0000/g, ' '));
    const labl = new Uint8Array(4 + text.length + 1);
    new DataView(labl.buffer).setUint32(0, id, true);
    labl.set(text, 4);
    labels.push(chunk('labl', labl));
  });
  return concatBytes([chunk('cue ', cue), chunk('LIST', concatBytes(labels))]);
}

export function concatBytes(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}
