// Canvas view of one take: a time ruler, a lane per channel, the selection
// drawn over the audio, the cursor, markers and the play position. Dragging
// selects; a click without a drag sets the cursor and clears the selection.
// The wheel scrolls, Ctrl+wheel zooms around the pointer. It draws from the
// take's precomputed peaks (the level fitting the zoom), never from samples.
// Changes ask for a paint at the next animation frame, so an edit that sets
// the take, its markers, cursor and selection paints once; the columns of
// peaks are kept for paints that only move the cursor or the selection.

import { columnPeaks } from '../audio/peaks.js';
import {
  clampView, fitView, frameAtX, resizeView, rulerTicks, scrollBy, scrollToShow, visibleRange, xOfFrame, zoomAround,
} from './timeline.js';

const RULER_PX = 20;

export class Waveform {
  constructor(canvas, { onSelect, onView } = {}) {
    this.canvas = canvas;
    this.onSelect = onSelect || (() => {});
    this.onView = onView || (() => {});
    this.peaks = null;
    this.length = 0;
    this.sampleRate = 48000;
    this.selection = null;
    this.cursor = 0;
    this.markers = [];
    this.playhead = null;
    this.scale = 1;
    this.drag = null;
    this.view = fitView(0, 1);
    this.frameRequest = 0;
    this.laidOutWidth = 0;
    this.shown = null; // the columns painted last: { peaks, columns, from, to, lanes: [{ mins, maxs }] }
    canvas.addEventListener('pointerdown', (e) => this.pointerDown(e));
    canvas.addEventListener('pointermove', (e) => this.pointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.pointerUp(e));
    canvas.addEventListener('pointercancel', () => (this.drag = null));
    canvas.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    new ResizeObserver(() => this.resized()).observe(canvas);
  }

  // keep: the audio changed under the same take; the zoom, cursor and
  // markers (already moved by the caller) stay.
  setTake(peaks, sampleRate = this.sampleRate, { keep = false } = {}) {
    this.peaks = peaks || null;
    this.length = peaks ? peaks.length : 0;
    this.sampleRate = sampleRate;
    this.selection = keep && this.selection && this.selection.end <= this.length ? this.selection : null;
    this.cursor = keep ? Math.min(this.cursor, this.length) : 0;
    if (!keep) this.markers = [];
    this.playhead = null;
    this.view = keep ? resizeView(this.view, this.length, this.width()) : fitView(this.length, this.width());
    this.draw();
    this.onView(this.view);
  }

  // The width laid out last, as the resize observer heard it: reading the
  // canvas's own width in an edit's task would lay the page out there, and
  // again at the frame after the rest of the edit changed it. A canvas not
  // laid out yet (its editor hidden until now) is asked.
  width() {
    return Math.max(1, this.laidOutWidth || this.canvas.clientWidth);
  }

  // Heard after layout, before this frame is painted: painted at once.
  resized() {
    this.laidOutWidth = this.canvas.clientWidth;
    this.view = resizeView(this.view, this.length, this.width());
    this.paint();
  }

  // Backing store resolution: device pixels per CSS px, page zoom included.
  setScale(scale) {
    this.scale = scale;
    this.draw();
  }

  setView(view) {
    this.view = clampView(view);
    this.draw();
    this.onView(this.view);
  }

  zoom(factor, x = null) {
    const at = x === null ? this.anchorX() : x;
    this.setView(zoomAround(this.view, factor, at));
  }

  zoomFit() {
    this.setView(fitView(this.length, this.width()));
  }

  // Zooming by keys keeps the cursor in place when it is visible.
  anchorX() {
    const x = xOfFrame(this.view, this.cursor);
    return x >= 0 && x <= this.view.width ? x : this.view.width / 2;
  }

  get visible() {
    return visibleRange(this.view);
  }

  frameAt(clientX) {
    const rect = this.canvas.getBoundingClientRect();
    const x = Math.min(Math.max(clientX - rect.left, 0), rect.width);
    return Math.round(frameAtX(this.view, x));
  }

  wheel(e) {
    if (!this.length) return;
    e.preventDefault();
    const rect = this.canvas.getBoundingClientRect();
    if (e.ctrlKey) this.zoom(e.deltaY < 0 ? 1.25 : 0.8, e.clientX - rect.left);
    else this.setView(scrollBy(this.view, (Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY) || 0));
  }

  pointerDown(e) {
    if (!this.length || e.button !== 0) return;
    this.canvas.setPointerCapture(e.pointerId);
    this.drag = { x: e.clientX, from: this.frameAt(e.clientX) };
  }

  pointerMove(e) {
    if (!this.drag) return;
    if (Math.abs(e.clientX - this.drag.x) < 3 && !this.selection) return;
    const to = this.frameAt(e.clientX);
    this.selection = { start: Math.min(this.drag.from, to), end: Math.max(this.drag.from, to) };
    this.draw();
    this.onSelect(this.selection);
  }

  pointerUp(e) {
    if (!this.drag) return;
    const moved = Math.abs(e.clientX - this.drag.x) >= 3;
    if (moved) {
      const to = this.frameAt(e.clientX);
      this.selection = { start: Math.min(this.drag.from, to), end: Math.max(this.drag.from, to) };
      this.cursor = this.selection.start;
    } else {
      this.cursor = this.drag.from;
    }
    this.drag = null;
    if (!moved || (this.selection && this.selection.end - this.selection.start < 1)) this.selection = null;
    this.draw();
    this.onSelect(this.selection);
  }

  setSelection(selection) {
    this.selection = selection;
    if (selection) this.cursor = selection.start;
    this.draw();
    this.onSelect(selection);
  }

  // A selection made from the keyboard, with the cursor on its moving end.
  setSelectionAndCursor(selection, cursor) {
    this.selection = selection;
    this.setCursor(cursor, { keepSelection: true });
  }

  setCursor(frame, { keepSelection = false } = {}) {
    this.cursor = Math.max(0, Math.min(this.length, Math.round(frame)));
    if (!keepSelection) this.selection = null;
    this.view = scrollToShow(this.view, this.cursor);
    this.draw();
    this.onSelect(this.selection);
    this.onView(this.view);
  }

  setMarkers(markers) {
    this.markers = markers;
    this.draw();
  }

  setPlayhead(frame) {
    if (frame === null && this.playhead === null) return;
    this.playhead = frame;
    if (frame === null) {
      this.draw();
      return;
    }
    const { end } = this.visible;
    // Follows the playback a page at a time.
    if (frame > end || frame < this.view.offset) this.view = clampView({ ...this.view, offset: frame });
    // The player moves it from an animation frame: painted in this one.
    this.paint();
  }

  draw() {
    if (this.frameRequest) return;
    this.frameRequest = requestAnimationFrame(() => {
      this.frameRequest = 0;
      this.paint();
    });
  }

  // The peaks of each lane for `columns` columns over [from, to): kept when
  // nothing they show changed, else read again where the take changed.
  laneColumns(columns, from, to) {
    const peaks = this.peaks;
    const shown = this.shown;
    if (shown && shown.peaks === peaks && shown.columns === columns && shown.from === from && shown.to === to) return shown.lanes;
    const lanes = [];
    for (let c = 0; c < peaks.channelCount; c++) {
      const previous = shown && shown.lanes[c] ? { peaks: shown.peaks, from: shown.from, to: shown.to, ...shown.lanes[c] } : null;
      lanes.push(peaks.columns ? peaks.columns(c, columns, from, to, previous) : columnPeaks(peaks, c, columns, from, to));
    }
    this.shown = { peaks, columns, from, to, lanes };
    return lanes;
  }

  paint() {
    if (this.frameRequest) {
      cancelAnimationFrame(this.frameRequest);
      this.frameRequest = 0;
    }
    const canvas = this.canvas;
    const cssWidth = canvas.clientWidth;
    const cssHeight = canvas.clientHeight;
    // A window not laid out yet reports no zoom; a zero step would never end the loops below.
    const s = this.scale > 0 ? this.scale : 1;
    const w = Math.max(1, Math.round(cssWidth * s));
    const h = Math.max(1, Math.round(cssHeight * s));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    // A canvas the engine keeps in memory: an accelerated one had the
    // software GL compile its shaders on the main thread at the first paint.
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.clearRect(0, 0, w, h);
    g.fillStyle = '#232327';
    g.fillRect(0, 0, w, h);
    if (!this.length || !this.peaks) return;
    const view = { ...this.view, width: cssWidth || this.view.width };
    const ruler = Math.max(14, Math.round(RULER_PX * s)); // room for the labels (9 px at least)
    this.drawRuler(g, view, w, ruler);
    const top = ruler;
    const lanes = this.peaks.channelCount;
    const laneHeight = (h - top) / lanes;
    const { start, end } = visibleRange(view);
    // Columns that lie past the take's end stay empty.
    const columns = Math.max(1, Math.min(w, Math.ceil(((end - start) / view.framesPerPixel) * s)));
    // Peaks of a piece list draw themselves from their blocks (take-peaks.js).
    const peaksOfLanes = this.laneColumns(columns, Math.floor(start), Math.ceil(end));
    for (let c = 0; c < lanes; c++) {
      const mid = top + laneHeight * (c + 0.5);
      const half = laneHeight * 0.45;
      const { mins, maxs } = peaksOfLanes[c];
      g.fillStyle = '#ff8a3d';
      for (let x = 0; x < columns; x++) {
        const y0 = mid - maxs[x] * half;
        const y1 = mid - mins[x] * half;
        g.fillRect(x, y0, 1, Math.max(1, y1 - y0));
      }
      g.fillStyle = 'rgba(255,255,255,0.12)';
      g.fillRect(0, mid, w, 1);
    }
    const px = (frame) => xOfFrame(view, frame) * s;
    // Over the audio, so it shows on loud takes too: a tint plus solid edges.
    if (this.selection) {
      const a = Math.max(0, px(this.selection.start));
      const b = Math.min(w, px(this.selection.end));
      if (b >= 0 && a <= w) {
        g.fillStyle = 'rgba(120, 180, 255, 0.35)';
        g.fillRect(a, top, Math.max(1, b - a), h - top);
        g.fillStyle = '#9cc8ff';
        g.fillRect(a, top, Math.max(1, s), h - top);
        g.fillRect(b - Math.max(1, s), top, Math.max(1, s), h - top);
      }
    }
    g.fillStyle = '#ffd34d';
    for (const m of this.markers) {
      const x = px(m.frame);
      if (x < -8 * s || x > w + 8 * s) continue;
      g.fillRect(x, top, Math.max(1, s), h - top);
      g.beginPath();
      g.moveTo(x - 5 * s, top);
      g.lineTo(x + 5 * s, top);
      g.lineTo(x, top + 7 * s);
      g.fill();
    }
    const cx = px(this.cursor);
    if (cx >= 0 && cx <= w) {
      g.fillStyle = '#e8e8ee';
      for (let y = top; y < h; y += 6 * s) g.fillRect(cx, y, Math.max(1, s), 3 * s);
    }
    if (this.playhead !== null) {
      g.fillStyle = '#ffffff';
      g.fillRect(px(this.playhead), top, Math.max(2, 2 * s), h - top);
    }
  }

  drawRuler(g, view, w, ruler) {
    const s = this.scale > 0 ? this.scale : 1;
    g.fillStyle = '#1a1a1e';
    g.fillRect(0, 0, w, ruler);
    g.fillStyle = 'rgba(255,255,255,0.25)';
    g.fillRect(0, ruler - 1, w, 1);
    const { ticks } = rulerTicks(view, this.sampleRate);
    // Not below 9 device px, or the labels get unreadable at small page zooms
    // (the page's own text has a minimum size too).
    g.font = `${Math.max(9, Math.round(11 * s))}px system-ui, sans-serif`;
    g.textBaseline = 'top';
    let free = 0; // where the next label may start
    for (const tick of ticks) {
      const x = Math.round(tick.x * s);
      g.fillStyle = tick.major ? 'rgba(255,255,255,0.6)' : 'rgba(255,255,255,0.3)';
      const len = tick.major ? ruler * 0.45 : ruler * 0.25;
      g.fillRect(x, ruler - len, Math.max(1, s), len);
      // A label that would run past the right edge or into the one before is
      // left out, not cut.
      const end = tick.label ? x + 3 * s + g.measureText(tick.label).width : 0;
      if (tick.label && end <= w && x + 3 * s >= free) {
        g.fillStyle = '#c8c8d0';
        g.fillText(tick.label, x + 3 * s, Math.max(1, 2 * s));
        free = end + 6 * s;
      }
    }
  }
}
