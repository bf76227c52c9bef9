// Geometry of the title strip. The host lays a window-drag strip over the top
// 52 device-independent px; only clicks with x in [80, 86 + 130 * zoom] reach
// the page there. Page zoom scales CSS px, so in CSS px that is the band
// [80 / z, 86 / z + 130] in a strip 52 / z high.

export const STRIP_HEIGHT = 52;
export const BAND_START = 80;
export const BAND_END_OFFSET = 86;
export const BAND_END_SLOPE = 130;
export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2.0;

export function clampZoom(z) {
  if (!Number.isFinite(z) || z <= 0) return 1;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
}

// The engine keeps devicePixelRatio at 1 under page zoom, but the window's
// outer width stays in device-independent px while innerWidth shrinks or grows
// by the zoom. Window borders only ever add to the outer width, so the ratio
// errs upwards: snap down to the host's tenths, with a little room for
// innerWidth having been rounded.
export function zoomFromWindow(outerWidth, innerWidth) {
  const ratio = outerWidth / innerWidth;
  if (!(outerWidth > 0) || !(innerWidth > 0) || !Number.isFinite(ratio)) return 1;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.floor(ratio * 10 + 0.15) / 10));
}

export function bandInCssPx(zoom) {
  const z = clampZoom(zoom);
  return { start: BAND_START / z, end: (BAND_END_OFFSET + BAND_END_SLOPE * z) / z, height: STRIP_HEIGHT / z };
}

// Where a control of the given CSS size goes: inset from the band's start so a
// zoom misread by one step still keeps it inside, vertically centred.
export const BAND_INSET = 3;
export function controlBox(zoom, width, height) {
  const band = bandInCssPx(zoom);
  const h = Math.min(height, band.height - 2);
  return {
    left: band.start + BAND_INSET,
    top: Math.max(0, (band.height - h) / 2),
    width: Math.min(width, band.end - band.start - 2 * BAND_INSET),
    height: h,
  };
}
