// Long work (a save, a loudness match) marks the studio busy: the buttons it
// would disturb are disabled meanwhile (they follow 'state').

import { emit } from './events.js';
import { $, state } from './studio-state.js';

// A button that gets disabled while busy loses the focus; it gets it back
// afterwards (or the waveform does), so Tab goes on from where it was.
let focusWhileBusy = null;

export function setBusy(busy) {
  if (busy) focusWhileBusy = document.activeElement;
  state.busy = busy;
  emit('state');
  if (busy) return;
  const lost = !document.activeElement || document.activeElement === document.body;
  const back = focusWhileBusy;
  focusWhileBusy = null;
  if (!lost) return;
  if (back && back.isConnected && !back.disabled && !back.closest('[hidden]')) back.focus();
  else if (!$('editor').hidden) $('wave').focus();
}
