// Long work (a save, a loudness match) marks the studio busy: the buttons it
// would disturb are disabled meanwhile (they follow 'state'). The status
// line beside the take's name says "Arbeitet …" while that work or an edit
// runs, and how many commands wait behind it.

import { emit } from './events.js';
import { $, state } from './studio-state.js';

// A button that gets disabled while busy loses the focus; it gets it back
// afterwards (or the waveform does), so Tab goes on from where it was.
let focusWhileBusy = null;

const work = { edits: 0, commands: 0 }; // edits given and not yet done; commands queued

// Edits mostly take a few ms: the status line shows only for one that takes
// longer, so it does not flicker (or move the line it sits in) at every key.
const SHOW_EDITS_AFTER_MS = 200;
let showTimer = 0;

function showWork() {
  const working = state.busy || work.edits > 0;
  // The edit that runs is not waiting; those behind it are.
  const waiting = Math.max(0, work.edits - 1) + work.commands;
  document.body.dataset.working = String(working);
  document.body.dataset.queued = String(waiting);
  $('work-queued').textContent = waiting ? `${waiting} ${waiting === 1 ? 'Befehl wartet' : 'Befehle warten'}` : '';
  const shown = document.body.dataset.workShown === 'true';
  if (!working && !waiting) {
    clearTimeout(showTimer);
    showTimer = 0;
    document.body.dataset.workShown = 'false';
  } else if (state.busy) {
    document.body.dataset.workShown = 'true';
  } else if (!shown && !showTimer) {
    showTimer = setTimeout(() => {
      showTimer = 0;
      document.body.dataset.workShown = 'true';
    }, SHOW_EDITS_AFTER_MS);
  }
}

// The editor's edits in hand (running or waiting their turn).
export function setPendingEdits(count) {
  work.edits = count;
  showWork();
}

// Commands waiting for long work to end (commands.js).
export function setQueuedCommands(count) {
  work.commands = count;
  showWork();
}

export function setBusy(busy) {
  if (busy) focusWhileBusy = document.activeElement;
  state.busy = busy;
  document.body.dataset.busy = String(busy);
  showWork();
  emit('state');
  // Commands given meanwhile wait for this (commands.js).
  if (!busy) document.dispatchEvent(new Event('sorvel-idle'));
  if (busy) return;
  const lost = !document.activeElement || document.activeElement === document.body;
  const back = focusWhileBusy;
  focusWhileBusy = null;
  if (!lost) return;
  if (back && back.isConnected && !back.disabled && !back.closest('[hidden]')) back.focus();
  else if (!$('editor').hidden) $('wave').focus();
}
