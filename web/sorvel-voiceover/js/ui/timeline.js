// Waveform view math: zoom and scroll, the time ruler, time texts, the
// cursor's key moves and markers. Positions are frames; the view is
//   { length, width, framesPerPixel, offset }
// with `offset` the first visible frame and `width` the drawing width in CSS px.

// Closest zoom: one frame spread over 16 px, enough to see single samples.
export const MIN_FRAMES_PER_PIXEL = 1 / 16;

// Widest zoom: the whole take fills the width.
export function fitFramesPerPixel(length, width) {
  return Math.max(MIN_FRAMES_PER_PIXEL, length / Math.max(1, width));
}

export function fitView(length, width) {
  return { length, width, framesPerPixel: fitFramesPerPixel(length, width), offset: 0 };
}

// Zoom within its limits and the visible stretch inside the take.
export function clampView(view) {
  const { length, width } = view;
  const most = fitFramesPerPixel(length, width);
  const fpp = Number.isFinite(view.framesPerPixel)
    ? Math.min(most, Math.max(MIN_FRAMES_PER_PIXEL, view.framesPerPixel))
    : most;
  const maxOffset = Math.max(0, length - width * fpp);
  const offset = Math.min(maxOffset, Math.max(0, Number.isFinite(view.offset) ? view.offset : 0));
  return { length, width, framesPerPixel: fpp, offset };
}

// The view once the take is `length` frames long and the canvas `width`
// pixels wide: a view that showed the whole take shows the whole take again;
// any other keeps its zoom and place.
export function resizeView(view, length, width) {
  const fitted = view.framesPerPixel >= fitFramesPerPixel(view.length, view.width) - 1e-9;
  return fitted ? fitView(length, width) : clampView({ ...view, length, width });
}

export function visibleRange(view) {
  return { start: view.offset, end: Math.min(view.length, view.offset + view.width * view.framesPerPixel) };
}

export const frameAtX = (view, x) => Math.max(0, Math.min(view.length, view.offset + x * view.framesPerPixel));
export const xOfFrame = (view, frame) => (frame - view.offset) / view.framesPerPixel;

// Zooms by `factor` (>1 zooms in) keeping the frame under x where it is.
export function zoomAround(view, factor, x) {
  if (!(factor > 0)) return clampView(view);
  const anchor = view.offset + x * view.framesPerPixel;
  const { framesPerPixel } = clampView({ ...view, framesPerPixel: view.framesPerPixel / factor });
  return clampView({ ...view, framesPerPixel, offset: anchor - x * framesPerPixel });
}

export function scrollBy(view, pixels) {
  return clampView({ ...view, offset: view.offset + pixels * view.framesPerPixel });
}

// Scrolls as little as needed so `frame` lies inside the view, with a margin
// of `margin` px from either edge.
export function scrollToShow(view, frame, margin = 24) {
  const m = Math.min(margin, view.width / 4) * view.framesPerPixel;
  const { start, end } = visibleRange(view);
  if (frame < start + m) return clampView({ ...view, offset: frame - m });
  if (frame > end - m) return clampView({ ...view, offset: frame - (view.width * view.framesPerPixel - m) });
  return view;
}

// Text of a time to the millisecond: "0:05.120", "1:02.345", "1:02:03.456".
// Fewer decimals when asked (ruler labels at coarse steps).
export function formatTime(seconds, decimals = 3) {
  const scale = 10 ** decimals;
  const total = Math.round(Math.max(0, Number.isFinite(seconds) ? seconds : 0) * scale);
  const whole = Math.floor(total / scale);
  const fraction = total - whole * scale;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const tail = decimals > 0 ? `.${String(fraction).padStart(decimals, '0')}` : '';
  const mm = h > 0 ? String(m).padStart(2, '0') : String(m);
  return `${h > 0 ? `${h}:` : ''}${mm}:${String(s).padStart(2, '0')}${tail}`;
}

// Seconds from what a narrator types into the go-to field: "83", "1:23",
// "1:23.5", "1:02:03", with a comma as well as a point before the
// fraction. null for anything else (minutes and seconds past the hour
// and minute parts must stay below 60).
export function parseTime(text) {
  const match = /^\s*(?:(\d+):)?(?:(\d+):)?(\d+(?:[.,]\d*)?)\s*$/.exec(String(text ?? ''));
  if (!match) return null;
  const [, a, b, c] = match;
  const seconds = Number(c.replace(',', '.'));
  const [hours, minutes] = b !== undefined ? [Number(a), Number(b)] : [0, a !== undefined ? Number(a) : 0];
  if ((a !== undefined && seconds >= 60) || (b !== undefined && minutes >= 60)) return null;
  return hours * 3600 + minutes * 60 + seconds;
}

// Ruler steps in seconds; labels go on each major step.
const STEPS = [
  0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
  60, 120, 300, 600, 900, 1800, 3600, 7200, 18000, 36000,
];

// Smallest step whose labels stand at least `minLabelPx` apart.
export function rulerStep(secondsPerPixel, minLabelPx = 90) {
  const wanted = secondsPerPixel * minLabelPx;
  return STEPS.find((s) => s >= wanted - 1e-12) ?? STEPS[STEPS.length - 1];
}

function decimalsFor(step) {
  if (step >= 1) return 0;
  return Math.min(3, Math.ceil(-Math.log10(step) - 1e-9));
}

// Ticks inside the view, { x, seconds, major, label on majors }. Minor ticks
// split a step into 5, into 2 for steps starting with 2, into 3 for 15 s and
// 15 min.
export function rulerTicks(view, sampleRate, minLabelPx = 90) {
  const secondsPerPixel = view.framesPerPixel / sampleRate;
  const step = rulerStep(secondsPerPixel, minLabelPx);
  const lead = String(step).replace(/^0\.0*/, '')[0];
  const parts = lead === '2' ? 2 : step === 15 || step === 900 ? 3 : 5;
  const minor = step / parts;
  const { start, end } = visibleRange(view);
  const t0 = start / sampleRate;
  const t1 = end / sampleRate;
  const decimals = decimalsFor(step);
  const ticks = [];
  // Integer tick numbers avoid drift from adding fractions again and again.
  for (let n = Math.ceil(t0 / minor - 1e-9); n * minor <= t1 + 1e-9; n++) {
    const seconds = n * minor;
    const major = n % parts === 0;
    const tick = { x: xOfFrame(view, seconds * sampleRate), seconds, major };
    if (major) tick.label = formatTime(seconds, decimals);
    ticks.push(tick);
  }
  return { step, ticks };
}

// The cursor after a key: small steps are 1/100 of the visible stretch, large
// ones 1/10, so they feel the same at every zoom; never less than a frame.
export function moveCursor(cursor, key, view, { large = false } = {}) {
  const span = view.width * view.framesPerPixel;
  const step = Math.max(1, Math.round(span / (large ? 10 : 100)));
  switch (key) {
    case 'Home': return 0;
    case 'End': return view.length;
    case 'ArrowLeft': return Math.max(0, cursor - step);
    case 'ArrowRight': return Math.min(view.length, cursor + step);
    default: return cursor;
  }
}

// Shift+arrow selection: the end nearer the cursor moves to `to`, the other
// stays (without a selection, the cursor is the end that stays). Returns the
// new { selection, cursor }, the cursor on the moving end so the next press
// goes on from there; the selection is null where both ends meet.
export function extendSelection(selection, cursor, to) {
  let anchor = cursor;
  if (selection) anchor = Math.abs(cursor - selection.start) <= Math.abs(cursor - selection.end) ? selection.end : selection.start;
  const focus = Math.round(to);
  if (focus === anchor) return { selection: null, cursor: focus };
  return { selection: { start: Math.min(anchor, focus), end: Math.max(anchor, focus) }, cursor: focus };
}

// Markers: { frame, name } sorted by frame, one per frame (model/markers.js).
export function addMarker(markers, frame) {
  if (markers.some((m) => m.frame === frame)) return markers;
  return [...markers, { frame, name: '' }].sort((a, b) => a.frame - b.frame);
}

export function nextMarker(markers, cursor) {
  return markers.find((m) => m.frame > cursor)?.frame ?? null;
}

export function previousMarker(markers, cursor) {
  for (let i = markers.length - 1; i >= 0; i--) if (markers[i].frame < cursor) return markers[i].frame;
  return null;
}

// The index of the marker nearest to `frame` within `tolerance` frames, or -1.
export function markerNear(markers, frame, tolerance = 0) {
  let best = -1;
  for (let i = 0; i < markers.length; i++) {
    const d = Math.abs(markers[i].frame - frame);
    if (d <= tolerance && (best < 0 || d < Math.abs(markers[best].frame - frame))) best = i;
  }
  return best;
}

// Removes the marker nearest to `frame` if it lies within `tolerance` frames.
export function removeMarker(markers, frame, tolerance = 0) {
  const best = markerNear(markers, frame, tolerance);
  return best < 0 ? markers : markers.filter((_, i) => i !== best);
}

// Markers follow an edit with their names: those after the changed stretch
// move with the audio, those inside a removed stretch are dropped. Where two
// meet on one frame the earlier stays, or the one with a name.
export function markersAfterSplice(markers, at, removedLength, insertedLength) {
  const shift = insertedLength - removedLength;
  const out = new Map();
  const keep = (m, frame) => {
    const there = out.get(frame);
    if (!there || (!there.name && m.name)) out.set(frame, { frame, name: m.name });
  };
  for (const m of markers) {
    if (m.frame <= at) keep(m, m.frame);
    else if (m.frame >= at + removedLength) keep(m, m.frame + shift);
    else if (insertedLength === removedLength) keep(m, m.frame);
  }
  return [...out.values()].sort((a, b) => a.frame - b.frame);
}
