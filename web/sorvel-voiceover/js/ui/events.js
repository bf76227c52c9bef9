// The studio's one event channel: controllers tell each other what changed
// here instead of importing each other. Events in use:
//   'take'     the current take or its audio changed (the editor redraws)
//   'state'    anything the buttons depend on changed (busy, selection,
//              clipboard, playing, recording)
//   'stop'     playback must stop (an edit or another take is coming)
//   'saved'    the current take's saved file changed
//   'markers'  the current take's markers were set, removed or renamed
// Handlers run in the order they were added; one that throws does not keep
// the others from running.

const handlers = new Map();

export function on(name, handler) {
  if (!handlers.has(name)) handlers.set(name, []);
  handlers.get(name).push(handler);
  return () => {
    const list = handlers.get(name);
    const i = list.indexOf(handler);
    if (i >= 0) list.splice(i, 1);
  };
}

export function emit(name, detail) {
  for (const handler of [...(handlers.get(name) || [])]) {
    try {
      handler(detail);
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}
