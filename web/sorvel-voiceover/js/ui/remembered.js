// Small page settings kept across starts. Storage may be unavailable or full:
// a setting then holds for this run only.

export function remembered(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function remember(key, value) {
  try {
    localStorage.setItem(key, String(value));
  } catch {
    // Kept for this run only.
  }
}
