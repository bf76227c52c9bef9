// One audio context for the whole page, for recording and playback alike.
// It is started once and never closed: the engine may refuse to start a
// second realtime context later (seen without a sound server, after a decode).
// It runs at 48 kHz where the engine allows, the rate takes are recorded at.

export const CAPTURE_RATE = 48000;

let context = null;

function createContext() {
  try {
    return new AudioContext({ sampleRate: CAPTURE_RATE });
  } catch {
    return new AudioContext();
  }
}

export async function audioContext() {
  if (!context) context = createContext();
  if (context.state !== 'running') {
    await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 3000))]);
  }
  if (context.state !== 'running') {
    throw new Error('Die Audioausgabe startet nicht. Ist ein Ausgabegerät verfügbar?');
  }
  return context;
}
