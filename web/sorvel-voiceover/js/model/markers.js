// A take's markers: { frame, name } sorted by frame, one per frame. A marker
// the user has not named has the name '' and is shown as "Marke N" by its
// place in order, so adding one before it renumbers it as the studio always
// did. No DOM.
//
// Stored with the take: an unnamed marker as its bare frame number (what
// every take stored before markers had names holds), a named one as
// [frame, name]; records stay small and old ones load unchanged.

export const MAX_NAME_LENGTH = 120;

// Text from the user as one line: control characters (NUL, line ends, tabs)
// become spaces, runs of spaces one, no spaces around, at most MAX_NAME_LENGTH
// characters (whole code points).
export function cleanMarkerName(name) {
  const line = String(name ?? '').replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, ' ').replace(/\s+/g, ' ').trim();
  return Array.from(line).slice(0, MAX_NAME_LENGTH).join('').trim();
}

function fromStored(m) {
  if (typeof m === 'number') return { frame: m, name: '' };
  if (Array.isArray(m)) return { frame: m[0], name: cleanMarkerName(m[1]) };
  if (m && typeof m === 'object') return { frame: m.frame, name: cleanMarkerName(m.name) };
  return null;
}

// Markers from a stored record (bare frames, [frame, name] or { frame, name }
// in any mix); anything unreadable is left out. Sorted, one per frame (the
// first named one wins).
export function markersFromStored(stored) {
  if (!Array.isArray(stored)) return [];
  const byFrame = new Map();
  for (const m of stored.map(fromStored)) {
    if (!m || !Number.isInteger(m.frame) || m.frame < 0) continue;
    const there = byFrame.get(m.frame);
    if (!there || (!there.name && m.name)) byFrame.set(m.frame, m);
  }
  return [...byFrame.values()].sort((a, b) => a.frame - b.frame);
}

// The stored form (null stays null).
export function markersToStored(markers) {
  if (markers == null) return null;
  return markersFromStored(markers).map((m) => (m.name ? [m.frame, m.name] : m.frame));
}

export const defaultMarkerName = (index) => `Marke ${index + 1}`;

// The name shown and exported for markers[index].
export const markerLabel = (markers, index) => markers[index].name || defaultMarkerName(index);

// Every marker with the name it is shown by.
export const labelledMarkers = (markers) => (markers || []).map((m, i) => ({ frame: m.frame, name: markerLabel(markers, i) }));

// markers with markers[index] renamed; an empty name makes it unnamed again.
export function renameMarker(markers, index, name) {
  if (!markers[index]) return markers;
  const clean = cleanMarkerName(name);
  if (clean === markers[index].name) return markers;
  return markers.map((m, i) => (i === index ? { frame: m.frame, name: clean } : m));
}

// The markers within [from, to) of a take, as frames of that stretch (the
// markers of a take cut out of it); `last` also keeps one at `to` itself.
export function markersWithin(markers, from, to, { last = false } = {}) {
  return (markers || [])
    .filter((m) => m.frame >= from && (m.frame < to || (last && m.frame === to)))
    .map((m) => ({ frame: m.frame - from, name: m.name }));
}

// The markers of each part when a take of `length` frames is split at the
// sorted `points`: a marker at a point opens the part after it, one at the
// take's end stays with the last part.
export function markersOfParts(markers, points, length) {
  const bounds = [0, ...points, length];
  return bounds.slice(1).map((to, i) => markersWithin(markers, bounds[i], to, { last: i === points.length }));
}
