// German texts shown to the user, and the mapping from engine and host
// failures to them. Kept free of the DOM so they can be checked on their own.

export const APP_NAME = 'Sorvel Voiceover';

// The text of a rejected host call: the host rejects with an Error whose
// message is already German; anything else still becomes readable text.
export function errorText(error) {
  if (error && typeof error.message === 'string' && error.message.trim()) return error.message.trim();
  if (typeof error === 'string' && error.trim()) return error.trim();
  return 'Unbekannter Fehler';
}

export function failure(action, error) {
  return `${action} fehlgeschlagen: ${errorText(error)}`;
}

export function microphoneError(error) {
  switch (error && error.name) {
    case 'NotAllowedError':
    case 'SecurityError':
      return 'Der Zugriff auf das Mikrofon wurde verweigert. Nach einem Neustart fragt Sorvel Voiceover erneut.';
    case 'NotFoundError':
    case 'OverconstrainedError':
      return 'Kein Mikrofon gefunden. Schließe ein Mikrofon an und versuche es erneut.';
    case 'NotReadableError':
    case 'AbortError':
      return 'Das Mikrofon ist belegt oder lässt sich nicht öffnen.';
    case 'NotSupportedError':
      return 'Aufnahmen werden hier nicht unterstützt.';
    default:
      return `Die Aufnahme konnte nicht starten: ${errorText(error)}`;
  }
}

export function formatTime(seconds) {
  // Round to tenths first, so 59.96 s reads 01:00.0 and never 00:60.0.
  const s = Math.round(Math.max(0, Number.isFinite(seconds) ? seconds : 0) * 10) / 10;
  const minutes = Math.floor(s / 60);
  const rest = s - minutes * 60;
  return `${String(minutes).padStart(2, '0')}:${rest.toFixed(1).padStart(4, '0')}`;
}

// "48 kHz · 24 Bit · Stereo"; the bit depth only where the take has one of its own.
export function describeFormat(sampleRate, channelCount, format = null) {
  const rate = `${(sampleRate / 1000).toLocaleString('de-DE', { maximumFractionDigits: 2 })} kHz`;
  const channels = channelCount === 1 ? 'Mono' : channelCount === 2 ? 'Stereo' : `${channelCount} Kanäle`;
  const bits = format && format.bits ? `${format.bits} Bit${format.float ? ' Float' : ''} · ` : '';
  return `${rate} · ${bits}${channels}`;
}

// File name the page proposes for a take; the host makes it safe and unique.
export function wavFileName(takeName) {
  const base = String(takeName || '').trim().replace(/\.wav$/i, '') || 'Take';
  return `${base}.wav`;
}

// Default name for a new take: "Take 1", "Take 2", ... skipping names in use.
export function nextTakeName(existingNames, prefix = 'Take') {
  const used = new Set(existingNames);
  for (let n = 1; ; n++) {
    const candidate = `${prefix} ${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

// A meter reading: "−12,3 dBFS"; silence "−∞ dBFS".
export function formatDbfs(db) {
  if (!(db > -120)) return '−∞ dBFS';
  const text = db.toLocaleString('de-DE', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return `${text.replace('-', '−')} dBFS`;
}

// The question asked at start-up about a recording that never finished;
// `punchInto` names the take a punch-in was recording into.
export function recoveryQuestion(started, seconds, punchInto = undefined) {
  const when = new Date(started);
  const date = when.toLocaleDateString('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' });
  const time = when.toLocaleTimeString('de-DE', { hour: '2-digit', minute: '2-digit' });
  const saved = `${formatTime(seconds)} davon ließen sich retten.`;
  if (typeof punchInto === 'string') {
    return `Ein Neu-Einsprechen in „${punchInto}“ vom ${date}, ${time} Uhr wurde nicht beendet. ${saved} ` +
      'Als eigenen Take behalten oder verwerfen?';
  }
  return `Eine Aufnahme vom ${date}, ${time} Uhr wurde nicht beendet. ${saved} Als Take behalten oder verwerfen?`;
}
