// What a delivered file says about itself: title, artist, album, track and
// the studio's loudness measurement, as ID3v2.4 frames (MP3) or Vorbis
// comments (FLAC, OpusTags). No DOM.

import { ORIGINATOR } from './wav-chunks.js';

const utf8 = new TextEncoder();

const fixed = (v, digits = 1) => v.toFixed(digits);

// The loudness values as [name, text] pairs; values without a number (a
// silent take) are left out.
export function loudnessTags(loudness) {
  if (!loudness) return [];
  const rows = [
    ['LOUDNESS_VALUE', loudness.integrated, 'LUFS'],
    ['LOUDNESS_RANGE', loudness.range, 'LU'],
    ['MAX_TRUE_PEAK_LEVEL', loudness.truePeak, 'dBTP'],
    ['MAX_MOMENTARY_LOUDNESS', loudness.momentaryMax, 'LUFS'],
    ['MAX_SHORT_TERM_LOUDNESS', loudness.shortTermMax, 'LUFS'],
  ];
  return rows.filter(([, v]) => Number.isFinite(v)).map(([k, v, unit]) => [k, `${fixed(v)} ${unit}`]);
}

// { title, artist, album, track, loudness } as [VORBIS_NAME, text] pairs;
// empty texts are left out.
export function deliveryTags({ title = '', artist = '', album = '', track = '', loudness = null } = {}) {
  const named = [
    ['TITLE', title],
    ['ARTIST', artist],
    ['ALBUM', album],
    ['TRACKNUMBER', track],
  ].filter(([, v]) => String(v).trim() !== '');
  return [...named.map(([k, v]) => [k, String(v)]), ...loudnessTags(loudness)];
}

// A Vorbis comment block (without the framing bit, as FLAC and OpusTags
// carry it): vendor, then NAME=value entries. `=` cannot be in a name.
export function vorbisComment(tags, vendor = ORIGINATOR) {
  const entries = tags.map(([k, v]) => utf8.encode(`${String(k).replace(/[^\x20-\x3c\x3e-\x7d]/g, '_')}=${v}`));
  const vendorBytes = utf8.encode(vendor);
  const size = 4 + vendorBytes.length + 4 + entries.reduce((n, e) => n + 4 + e.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let o = 0;
  view.setUint32(o, vendorBytes.length, true);
  out.set(vendorBytes, (o += 4));
  o += vendorBytes.length;
  view.setUint32(o, entries.length, true);
  o += 4;
  for (const e of entries) {
    view.setUint32(o, e.length, true);
    out.set(e, o + 4);
    o += 4 + e.length;
  }
  return out;
}

const ID3_TEXT_FRAMES = { TITLE: 'TIT2', ARTIST: 'TPE1', ALBUM: 'TALB', TRACKNUMBER: 'TRCK' };
const UTF8 = 3;

function syncsafe(bytes, offset, n) {
  if (n >= 1 << 28) throw new Error('ID3-Etikett zu groß');
  bytes[offset] = (n >>> 21) & 0x7f;
  bytes[offset + 1] = (n >>> 14) & 0x7f;
  bytes[offset + 2] = (n >>> 7) & 0x7f;
  bytes[offset + 3] = n & 0x7f;
}

function id3Frame(id, content) {
  const out = new Uint8Array(10 + content.length);
  for (let i = 0; i < 4; i++) out[i] = id.charCodeAt(i);
  syncsafe(out, 4, content.length);
  out.set(content, 10);
  return out;
}

// An ID3v2.4 tag for the pairs of deliveryTags: the four names as their text
// frames, everything else as TXXX frames named like the Vorbis comments.
export function id3v2(tags) {
  const frames = tags.map(([k, v]) => {
    const text = utf8.encode(String(v));
    const standard = ID3_TEXT_FRAMES[k];
    if (standard) return id3Frame(standard, Uint8Array.of(UTF8, ...text));
    const name = utf8.encode(k);
    const body = new Uint8Array(1 + name.length + 1 + text.length);
    body[0] = UTF8;
    body.set(name, 1);
    body.set(text, 2 + name.length);
    return id3Frame('TXXX', body);
  });
  const size = frames.reduce((n, f) => n + f.length, 0);
  const out = new Uint8Array(10 + size);
  out.set([0x49, 0x44, 0x33, 4, 0, 0]); // "ID3", version 2.4.0, no flags
  syncsafe(out, 6, size);
  let o = 10;
  for (const f of frames) {
    out.set(f, o);
    o += f.length;
  }
  return out;
}
