// Canvas view of one take: a lane per channel, the selected range and the
// play position. Dragging selects; a click without a drag clears the selection.
// It draws from the take's precomputed peaks, never from its samples.

import { columnPeaks } from './peaks.js';

export class Waveform {
  constructor(canvas, { onSelect } = {}) {
    this.canvas = canvas;
    this.onSelect = onSelect || (() => {});
    this.peaks = null;
    this.length = 0;
    this.selection = null;
    this.playhead = null;
    this.scale = 1;
    this.drag = null;
    canvas.addEventListener('pointerdown', (e) => this.pointerDown(e));
    canvas.addEventListener('pointermove', (e) => this.pointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.pointerUp(e));
    canvas.addEventListener('pointercancel', () => (this.drag = null));
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  setTake(peaks) {
    this.peaks = peaks || null;
    this.length = peaks ? peaks.length : 0;
    this.selection = null;
    this.playhead = null;
    this.draw();
  }

  // Backing store resolution: device pixels per CSS px, page zoom included.
  setScale(scale) {
    this.scale = scale;
    this.draw();
  }

  frameAt(clientX) {
    const rect = this.canvas.getBoundingClientRect();
    const x = Math.min(Math.max(clientX - rect.left, 0), rect.width);
    return rect.width ? Math.round((x / rect.width) * this.length) : 0;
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
    }
    this.drag = null;
    if (!moved || (this.selection && this.selection.end - this.selection.start < 1)) this.selection = null;
    this.draw();
    this.onSelect(this.selection);
  }

  setSelection(selection) {
    this.selection = selection;
    this.draw();
    this.onSelect(selection);
  }

  setPlayhead(frame) {
    this.playhead = frame;
    this.draw();
  }

  draw() {
    const canvas = this.canvas;
    const cssWidth = canvas.clientWidth;
    const cssHeight = canvas.clientHeight;
    const w = Math.max(1, Math.round(cssWidth * this.scale));
    const h = Math.max(1, Math.round(cssHeight * this.scale));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, w, h);
    g.fillStyle = '#232327';
    g.fillRect(0, 0, w, h);
    if (!this.length) return;
    const lanes = this.peaks.channelCount;
    const laneHeight = h / lanes;
    if (this.selection) {
      const a = (this.selection.start / this.length) * w;
      const b = (this.selection.end / this.length) * w;
      g.fillStyle = 'rgba(90, 160, 255, 0.22)';
      g.fillRect(a, 0, Math.max(1, b - a), h);
    }
    g.fillStyle = '#ff8a3d';
    for (let c = 0; c < lanes; c++) {
      const mid = laneHeight * (c + 0.5);
      const half = laneHeight * 0.45;
      const { mins, maxs } = columnPeaks(this.peaks, c, w);
      for (let x = 0; x < w; x++) {
        const top = mid - maxs[x] * half;
        const bottom = mid - mins[x] * half;
        g.fillRect(x, top, 1, Math.max(1, bottom - top));
      }
      g.fillStyle = 'rgba(255,255,255,0.12)';
      g.fillRect(0, mid, w, 1);
      g.fillStyle = '#ff8a3d';
    }
    if (this.playhead !== null) {
      g.fillStyle = '#ffffff';
      g.fillRect((this.playhead / this.length) * w, 0, Math.max(1, this.scale), h);
    }
  }
}
