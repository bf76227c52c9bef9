// Calls to the host through the "sorvel" script message handler. Each post
// gets one answer: a resolved result or a rejection with a German text.

export function hostAvailable() {
  return Boolean(globalThis.webkit && globalThis.webkit.messageHandlers && globalThis.webkit.messageHandlers.sorvel);
}

export async function callHost(message) {
  if (!hostAvailable()) throw new Error('Die Verbindung zur App fehlt.');
  return globalThis.webkit.messageHandlers.sorvel.postMessage(message);
}

export async function saveFile(name, b64) {
  const path = await callHost({ cmd: 'save', name, b64 });
  if (typeof path !== 'string' || !path) throw new Error('Die App hat keinen Speicherort gemeldet.');
  return path;
}

export const reveal = (path) => callHost({ cmd: 'reveal', path });
export const notify = (title, body) => callHost({ cmd: 'notify', title, body });
export const sendToFinalCut = ({ path, name, dur, ch, rate }) =>
  callHost({ cmd: 'finalcut', path, name, dur, ch, rate });
