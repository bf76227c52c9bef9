// One audio context for the whole page, for recording and playback alike.
// It is started once and never closed: the engine may refuse to start a
// second realtime context later (seen without a sound server, after a decode).
// It runs at the output's own rate: a context forced to 48 kHz over a 44.1 kHz
// output delivered more captured frames than real time (takes came out 20-50 %
// too long). So 48 kHz is asked of the microphone, and a recording converts
// the context's samples back to it (see recorder.js).

export const CAPTURE_RATE = 48000;

let context = null;

export async function audioContext() {
  if (!context) context = new AudioContext();
  if (context.state !== 'running') {
    await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 3000))]);
  }
  if (context.state !== 'running') {
    throw new Error('Die Audioausgabe startet nicht. Ist ein Ausgabegerät verfügbar?');
  }
  return context;
}
