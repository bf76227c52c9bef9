// Keeps the record button inside the band the window leaves to the page. The
// shell tells the zoom and the strip's geometry; until it has, the strip's
// controls stay hidden (studio.css).

import { bandInCssPx, controlBox, readZoomEvent } from './strip.js';
import { state } from './studio-state.js';

let strip = null;

export function layoutStrip() {
  if (state.waveform) state.waveform.setScale((window.devicePixelRatio || 1) * (state.zoom || 1));
  if (!strip) return;
  const band = bandInCssPx(state.zoom, strip);
  const box = controlBox(state.zoom, strip, 120, 30);
  const root = document.documentElement.style;
  root.setProperty('--strip-h', `${band.height}px`);
  root.setProperty('--band-left', `${box.left}px`);
  root.setProperty('--band-top', `${box.top}px`);
  root.setProperty('--band-w', `${box.width}px`);
  root.setProperty('--band-h', `${box.height}px`);
  root.setProperty('--band-end', `${band.end}px`);
  root.setProperty('--device-px', `${1 / state.zoom}px`);
  document.documentElement.dataset.zoom = String(state.zoom);
}

function apply(detail) {
  const told = readZoomEvent(detail);
  if (!told) return;
  state.zoom = told.zoom;
  strip = told.strip;
  layoutStrip();
}

// The shell may have spoken before this module ran (it leaves what it said
// on the window) or speaks later (the event).
export function followShellZoom() {
  window.addEventListener('sorvel-zoom', (event) => apply(event.detail));
  if (window.sorvelZoom) apply(window.sorvelZoom);
}
