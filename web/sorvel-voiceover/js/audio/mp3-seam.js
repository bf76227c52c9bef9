// Joining MP3 frames made by separate encoders of consecutive stretches of
// one take into one stream. Each encoder starts a little early (its first
// frames are dropped); the seam is the first frame taken from the next
// encoder. A frame's main data may begin in the frames before it (the bit
// reservoir): at the seam those bytes sit in frames that are dropped, so they
// are copied into the unused end of the earlier encoder's last kept frames,
// which only works where that space is large enough; and both encoders must
// agree on the window shapes there, or the decoder's overlap would not
// cancel. seamAt picks a frame where both hold. No DOM.

import { mp3FrameHeader } from './mp3-stream.js';

// { mainDataBegin, mainStart (offset of the main data area in the frame),
// mainBytes (bytes of main data the frame uses), windows (window switching,
// block type and mixed flag of every granule and channel, as one string) }.
export function mp3SideInfo(frame) {
  const h = mp3FrameHeader(frame);
  if (!h) throw new Error('Kein MP3-Rahmen');
  const channels = h.mono ? 1 : 2;
  const sideStart = 4 + ((frame[1] & 1) === 0 ? 2 : 0); // a CRC follows the header
  let bit = sideStart * 8;
  const read = (n) => {
    let v = 0;
    for (let i = 0; i < n; i++, bit++) v = (v << 1) | ((frame[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
  };
  const mainDataBegin = read(9);
  read(channels === 1 ? 5 + 4 : 3 + 8); // private bits, scfsi
  let bits = 0;
  let windows = '';
  for (let gr = 0; gr < 2; gr++) {
    for (let ch = 0; ch < channels; ch++) {
      bits += read(12); // part2_3_length
      read(9 + 8 + 4); // big_values, global_gain, scalefac_compress
      const switching = read(1);
      if (switching) {
        const type = read(2);
        const mixed = read(1);
        read(10 + 9); // table_select, subblock_gain
        windows += `${type}${mixed}`;
      } else {
        read(15 + 4 + 3); // table_select, region0_count, region1_count
        windows += '00';
      }
      read(3); // preflag, scalefac_scale, count1table_select
    }
  }
  return { mainDataBegin, mainStart: sideStart + (channels === 1 ? 17 : 32), mainBytes: Math.ceil(bits / 8), windows };
}

// Main-data bytes at the end of the frames before index `at` of `frames`
// that none of those frames uses.
function freeBefore(frames, at) {
  const last = mp3SideInfo(frames[at - 1]);
  return frames[at - 1].length - last.mainStart + last.mainDataBegin - last.mainBytes;
}

// The seam between two encoders' frames: `a` and `b` are { first (index in
// the joined stream of their frame 0), frames }, overlapping. Returns the
// index of the first frame taken from `b`, the earliest of `candidates`
// (ascending indices) where b's reservoir fits into a's free space and the
// windows agree, or -1 when none does.
export function seamAt(a, b, candidates) {
  for (const g of candidates) {
    const ia = g - a.first;
    const ib = g - b.first;
    if (ia < 1 || ia > a.frames.length || ib < 2 || ib >= b.frames.length) continue;
    const need = mp3SideInfo(b.frames[ib]).mainDataBegin;
    if (need > freeBefore(a.frames, ia)) continue;
    if (mp3SideInfo(a.frames[ia - 1]).windows !== mp3SideInfo(b.frames[ib - 1]).windows) continue;
    if (need > reach(b.frames, ib) || need > reach(a.frames, ia)) continue;
    return g;
  }
  return -1;
}

// Main-data bytes the frames of `frames` before `at` hold (how far back a
// reservoir can be copied from or to).
function reach(frames, at) {
  let n = 0;
  for (let i = 0; i < at; i++) n += frames[i].length - mp3SideInfo(frames[i]).mainStart;
  return n;
}

// a's frames before the seam `g`, with b's reservoir bytes for its frame at
// `g` written into their free end (the frames that change are copies).
export function framesBeforeSeam(a, b, g) {
  const kept = a.frames.slice(0, g - a.first);
  const ib = g - b.first;
  let need = mp3SideInfo(b.frames[ib]).mainDataBegin;
  // Walk back through both streams' main data areas, frame by frame.
  let ka = kept.length - 1;
  let kb = ib - 1;
  let ra = kept[ka].length; // bytes of the current frame left to fill, counted from its end
  let rb = b.frames[kb].length;
  kept[ka] = kept[ka].slice();
  while (need > 0) {
    const startA = mp3SideInfo(kept[ka]).mainStart;
    const startB = mp3SideInfo(b.frames[kb]).mainStart;
    const n = Math.min(need, ra - startA, rb - startB);
    kept[ka].set(b.frames[kb].subarray(rb - n, rb), ra - n);
    ra -= n;
    rb -= n;
    need -= n;
    if (need && ra === startA) {
      ka--;
      kept[ka] = kept[ka].slice();
      ra = kept[ka].length;
    }
    if (need && rb === startB) {
      kb--;
      rb = b.frames[kb].length;
    }
  }
  return kept;
}

// Whole frames in `bytes`, as views: { frames, rest (bytes of a frame not yet complete) }.
export function splitMp3Frames(bytes) {
  const frames = [];
  let o = 0;
  for (;;) {
    if (bytes.length - o < 4) break;
    const h = mp3FrameHeader(bytes, o);
    if (!h) throw new Error('Der MP3-Kodierer lieferte einen ungültigen Rahmen.');
    if (o + h.bytes > bytes.length) break;
    frames.push(bytes.subarray(o, o + h.bytes));
    o += h.bytes;
  }
  return { frames, rest: bytes.subarray(o) };
}

// The joiner's options for MP3 (segment-join.js): the seam searched from
// `window` frames before the nominal one to `window` after it.
export function mp3SeamOptions(window) {
  return {
    hold: window + 3,
    ahead: window,
    seam: (a, b, nominal) => seamAt(a, b, Array.from({ length: 2 * window }, (_, k) => nominal - window + k)),
    before: framesBeforeSeam,
  };
}
