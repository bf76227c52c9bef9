// One audio context for the whole page, for recording and playback alike.
// It is started once and never closed: the engine may refuse to start a
// second realtime context later (seen without a sound server, after a decode).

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
