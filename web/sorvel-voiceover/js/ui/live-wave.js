// The live waveform of the running take in the top strip: min/max columns
// as the capture worker reports them, the newest at the right edge.

import { $ } from './studio-state.js';

// Columns kept: the last few seconds, however wide the canvas is drawn.
const KEEP = 600;
let columns = new Float32Array(0);

export function clearLiveWave() {
  columns = new Float32Array(0);
  paint();
}

// wave: [min, max, min, max, ...] of the newest columns.
export function drawLiveWave(wave) {
  const joined = new Float32Array(Math.min(KEEP * 2, columns.length + wave.length));
  const fromOld = joined.length - wave.length;
  if (fromOld > 0) joined.set(columns.subarray(columns.length - fromOld), 0);
  joined.set(wave.subarray(Math.max(0, wave.length - joined.length)), Math.max(0, fromOld));
  columns = joined;
  paint();
}

function paint() {
  const canvas = $('rec-wave');
  if (!canvas) return;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (!width || !height) return;
  const scale = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(width * scale)) canvas.width = Math.round(width * scale);
  if (canvas.height !== Math.round(height * scale)) canvas.height = Math.round(height * scale);
  const g = canvas.getContext('2d');
  g.setTransform(scale, 0, 0, scale, 0, 0);
  g.clearRect(0, 0, width, height);
  g.fillStyle = getComputedStyle(canvas).color;
  const count = columns.length / 2;
  const shown = Math.min(count, Math.floor(width));
  const mid = height / 2;
  for (let i = 0; i < shown; i++) {
    const c = count - shown + i;
    const lo = Math.max(-1, columns[2 * c]);
    const hi = Math.min(1, columns[2 * c + 1]);
    const top = mid - hi * mid;
    g.fillRect(width - shown + i, top, 1, Math.max(1, (hi - lo) * mid));
  }
  canvas.dataset.columns = String(count);
}
