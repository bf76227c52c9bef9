// Geometry of the title strip, as the shell tells it with each new document
// and each zoom step ('sorvel-zoom'): a window-drag strip `stripHeight`
// device-independent px high lies over the top, and only clicks with x in
// [bandStart, bandEndOffset + bandEndSlope * zoom] reach the page there. Page
// zoom scales CSS px, so in CSS px that is the band
// [bandStart / z, bandEndOffset / z + bandEndSlope] in a strip stripHeight / z high.

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2.0;
const FIELDS = ['stripHeight', 'bandStart', 'bandEndOffset', 'bandEndSlope'];

export function clampZoom(z) {
  if (!Number.isFinite(z) || z <= 0) return 1;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
}

// The event's detail as { zoom, strip }, or null when it is not the shell's.
export function readZoomEvent(detail) {
  if (!detail || typeof detail !== 'object') return null;
  const strip = {};
  for (const f of FIELDS) {
    if (!(Number.isFinite(detail[f]) && detail[f] >= 0)) return null;
    strip[f] = detail[f];
  }
  if (!Number.isFinite(detail.zoom) || detail.zoom <= 0) return null;
  return { zoom: clampZoom(detail.zoom), strip };
}

export function bandInCssPx(zoom, strip) {
  const z = clampZoom(zoom);
  return {
    start: strip.bandStart / z,
    end: (strip.bandEndOffset + strip.bandEndSlope * z) / z,
    height: strip.stripHeight / z,
  };
}

// Where a control of the given CSS size goes: inset a little from the band's
// start, vertically centred.
export const BAND_INSET = 3;
export function controlBox(zoom, strip, width, height) {
  const band = bandInCssPx(zoom, strip);
  const h = Math.min(height, band.height - 2);
  return {
    left: band.start + BAND_INSET,
    top: Math.max(0, (band.height - h) / 2),
    width: Math.min(width, band.end - band.start - 2 * BAND_INSET),
    height: h,
  };
}
