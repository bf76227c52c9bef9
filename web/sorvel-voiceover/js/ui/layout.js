// Keeps the record button inside the band the window leaves to the page.

import { controlBox, bandInCssPx, zoomFromWindow } from './strip.js';
import { state } from './studio-state.js';

export function layoutStrip() {
  state.zoom = zoomFromWindow(window.outerWidth, window.innerWidth);
  const band = bandInCssPx(state.zoom);
  const box = controlBox(state.zoom, 120, 30);
  const root = document.documentElement.style;
  root.setProperty('--strip-h', `${band.height}px`);
  root.setProperty('--band-left', `${box.left}px`);
  root.setProperty('--band-top', `${box.top}px`);
  root.setProperty('--band-w', `${box.width}px`);
  root.setProperty('--band-h', `${box.height}px`);
  root.setProperty('--band-end', `${band.end}px`);
  document.documentElement.dataset.zoom = String(state.zoom);
  if (state.waveform) state.waveform.setScale((window.devicePixelRatio || 1) * state.zoom);
}
