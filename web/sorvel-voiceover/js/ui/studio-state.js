// What the studio's modules share: the page state and small DOM helpers.

export const $ = (id) => document.getElementById(id);
export const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

// Resolves in a task once the next frame has been drawn: the animation frame
// after it has begun. Work started then does not hold back the frame that
// shows a change. A page that draws no frames (hidden) goes on after `most` ms;
// on two busy cores a frame alone can take over 100 ms.
export function afterFrame(most = 500) {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      setTimeout(resolve, 0);
    };
    const timer = setTimeout(go, most);
    requestAnimationFrame(() => requestAnimationFrame(go));
  });
}

export const state = {
  store: null,
  takes: [], // { id, name, created, sampleRate, length, channelCount, saved, record, channels? }
  current: null,
  recorder: null,
  calibrating: false, // "Latenz messen" records through the input
  player: null,
  busy: false,
  zoom: 1,
  waveform: null,
};

export const current = () => state.takes.find((t) => t.id === state.current) || null;

export function newId() {
  return globalThis.crypto && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}

// The selection's frames, or the whole take without one.
export function selectionOrAll(take) {
  const s = state.waveform.selection;
  return s ? [s.start, s.end] : [0, take.length];
}
