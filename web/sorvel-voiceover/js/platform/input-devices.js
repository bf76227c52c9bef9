// Choosing the microphone: the list shown in the input select and which
// device a recording opens, given the one remembered from an earlier run.
// No DOM, so it is checked under node.

export const DEFAULT_INPUT_LABEL = 'Standardeingang';

// devices: entries of enumerateDevices(). Before the microphone was allowed,
// the engine may give no ids and no names; such entries cannot be chosen.
export function inputOptions(devices) {
  const inputs = devices.filter((d) => d.kind === 'audioinput' && d.deviceId && d.deviceId !== 'default');
  return [
    { id: '', label: DEFAULT_INPUT_LABEL },
    ...inputs.map((d, i) => ({ id: d.deviceId, label: d.label || `Mikrofon ${i + 1}` })),
  ];
}

// remembered: { id, label } or null. Returns the device to open ('' for the
// default) and, when the remembered one is gone, a German note saying so.
// The engine may hand out new ids in a new run, so a device that kept its
// name counts as the same one. While ids or names are hidden (before the
// microphone was allowed) the remembered id is tried as it is.
export function resolveInput(devices, remembered) {
  if (!remembered || !remembered.id) return { id: '', note: '' };
  const known = devices.filter((d) => d.kind === 'audioinput' && d.deviceId && d.deviceId !== 'default');
  if (known.some((d) => d.deviceId === remembered.id)) return { id: remembered.id, note: '' };
  const named = known.filter((d) => d.label);
  if (!named.length) return { id: remembered.id, note: '' };
  const same = remembered.label ? named.find((d) => d.label === remembered.label) : null;
  if (same) return { id: same.deviceId, note: '' };
  return { id: '', note: missingInputNote(remembered) };
}

export function missingInputNote(remembered) {
  const name = remembered && remembered.label ? `„${remembered.label}“` : 'Das gewählte Eingangsgerät';
  return `${name} ist nicht angeschlossen – aufgenommen wird vom Standardeingang.`;
}

// What is kept between runs; anything unreadable counts as no choice.
export function parseRemembered(text) {
  try {
    const value = JSON.parse(text);
    if (value && typeof value.id === 'string' && value.id) {
      return { id: value.id, label: typeof value.label === 'string' ? value.label : '' };
    }
  } catch {
    // fall through
  }
  return null;
}
