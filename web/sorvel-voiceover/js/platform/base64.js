// Standard base64 (RFC 4648, "=" padding, no line breaks), as the host's
// strict decoder expects. Produced in slices so long takes keep the page alive.

// A multiple of 3, so every slice but the last encodes without padding and the
// pieces can simply be joined.
export const SLICE_BYTES = 3 * 64 * 1024;
const STEP = 3 * 8192;

function encodeSlice(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += STEP) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(bytes.length, i + STEP)));
  }
  return btoa(text);
}

export async function toBase64(bytes, { slice = SLICE_BYTES, pause, progress } = {}) {
  if (slice % 3 !== 0 || slice <= 0) throw new RangeError('slice must be a positive multiple of 3');
  const parts = [];
  for (let from = 0; from < bytes.length; from += slice) {
    const to = Math.min(bytes.length, from + slice);
    parts.push(encodeSlice(bytes.subarray(from, to)));
    if (progress) progress(to / bytes.length);
    if (pause) await pause();
  }
  return parts.join('');
}
