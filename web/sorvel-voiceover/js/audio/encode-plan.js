// How an MP3 or Opus export is cut into consecutive stretches that separate
// encoders make side by side. Each stretch is read from a little earlier
// (pre-roll: the encoder, its psychoacoustics and the resampler settle there)
// and a little later (post-roll: the frames at the stretch's end see the audio
// after it); the frames the encoder makes for those parts are dropped, so the
// joined stream has each frame of the export exactly once. No DOM.

const gcd = (a, b) => (b ? gcd(b, a % b) : a);

// Per codec: samples per frame at the export's rate, seconds of pre- and
// post-roll, and the frames around a nominal seam the MP3 joiner may choose
// from (mp3-seam.js).
export const SEGMENT_CODECS = Object.freeze({
  mp3: { frameSize: 1152, preRoll: 0.5, postRoll: 0.5, seamWindow: 8 },
  // A decoder needs about 80 ms to follow an Opus stream it joins midway; the
  // engine's encoder drops about 0.2 s at its end when flushed.
  opus: { frameSize: 960, preRoll: 0.25, postRoll: 0.4, seamWindow: 0 },
});

// Stretches are at least this long, and at most this long once there are
// three per encoder: few seams, and only a few stretches' bytes wait for
// the writer at any time.
export const MIN_SEGMENT_SECONDS = 10;
export const MAX_SEGMENT_SECONDS = 120;

// The stretches of an export of `frames` frames at `rate`, read from a take
// of `takeFrames` frames at `takeRate`, for `workers` encoders. Each is
// { keepFrom, keepTo (export frames it stands for), readFrom (export frame
// its encoder starts at), takeFrom, takeTo (take frames it reads, relative to
// the export's start), firstFrame (index in the joined stream of its
// encoder's first frame), keepFirst, keepEnd (indices of the frames it
// stands for; keepEnd null for the last, which keeps everything to its end) }.
// Every start lies on the codec's frame grid and on whole take frames.
export function planSegments({ codec, frames, takeFrames, takeRate, rate, workers, minSeconds = MIN_SEGMENT_SECONDS }) {
  const { frameSize, preRoll, postRoll } = SEGMENT_CODECS[codec];
  const step = rate / gcd(rate, takeRate); // export frames per whole number of take frames
  const unit = (frameSize / gcd(frameSize, step)) * step;
  const up = (n) => Math.ceil(n / unit) * unit;
  const minFrames = Math.max(unit, up(minSeconds * rate));
  const count = workers < 2 || frames < 2 * minFrames
    ? 1
    : Math.max(2, Math.min(Math.floor(frames / minFrames), Math.max(3 * workers, Math.ceil(frames / (MAX_SEGMENT_SECONDS * rate)))));
  const starts = [0];
  for (let i = 1; i < count; i++) starts.push(Math.round((i * frames) / count / unit) * unit);
  const pre = up(preRoll * rate);
  const post = Math.ceil((postRoll * rate) / frameSize) * frameSize;
  const toTake = (n) => (n * takeRate) / rate;
  return starts.map((keepFrom, i) => {
    const last = i === count - 1;
    const keepTo = last ? frames : starts[i + 1];
    const readFrom = Math.max(0, keepFrom - pre);
    return {
      keepFrom, keepTo, readFrom,
      takeFrom: toTake(readFrom),
      takeTo: last ? takeFrames : Math.min(takeFrames, Math.ceil(toTake(keepTo + post))),
      firstFrame: readFrom / frameSize,
      keepFirst: keepFrom / frameSize,
      keepEnd: last ? null : keepTo / frameSize,
    };
  });
}

// The encoders to run side by side: one fewer than the cores, at most four.
export function encoderCount(cores) {
  return Math.max(1, Math.min(4, (cores || 1) - 1));
}
