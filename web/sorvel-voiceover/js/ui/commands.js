// The studio's keyboard and menu commands: keys.js says which command a key
// or a menu item means, this runs it, at once or, while work holds the
// take, after that work in the order given (command-queue.js).

import {
  copySelection, cutSelection, deleteSelection, pasteClip, selectAll, splitTake, stepHistory, updateButtons,
} from './editor.js';
import { setQueuedCommands } from './busy.js';
import { CommandQueue } from './command-queue.js';
import { emit } from './events.js';
import { commandForMenu, dispatchKey, shortcutList, swallowKeyup } from './keys.js';
import { cancelLevelJob } from './level-job.js';
import { focusMarkNearCursor } from './marks-panel.js';
import { play, stopPlayback } from './playback.js';
import { punchAndRoll, punchInSelection, toggleRecording } from './recording.js';
import { $, current, state } from './studio-state.js';
import { select } from './takes-list.js';
import { persistMeta } from './take-persistence.js';
import {
  addMarker, extendSelection, moveCursor, nextMarker, parseTime, previousMarker, removeMarker,
} from './timeline.js';
import { showError, showToast } from './toast.js';

function context() {
  return {
    modal: !$('confirm').hidden || !$('shortcuts').hidden || !$('recovery').hidden,
    recording: Boolean(state.recorder),
  };
}

// Markers are kept with the take, so they are there after a restart.
function setMarkers(take, markers) {
  take.markers = markers;
  state.waveform.setMarkers(markers);
  updateButtons();
  persistMeta(take);
  emit('markers');
}

const COMMANDS = {
  // Space ends a punch-and-roll, as the record key does.
  playStop: () => (state.recorder && state.recorder.punchIn && state.recorder.punchIn.roll ? toggleRecording() : state.player ? stopPlayback() : play('cursor')),
  playSelection: () => (state.player ? stopPlayback() : play(true)),
  record: () => toggleRecording(),
  punchIn: () => punchInSelection(),
  punchRoll: () => punchAndRoll(),
  deleteSelection,
  cut: cutSelection,
  copy: copySelection,
  paste: pasteClip,
  split: splitTake,
  undo: () => stepHistory(true),
  redo: () => stepHistory(false),
  selectAll,
  clearSelection: () => {
    if (!$('shortcuts').hidden) closeShortcuts();
    else if (!$('confirm').hidden) $('confirm-cancel').click();
    // Escape stops a loudness job that runs before it clears the selection.
    else if (!cancelLevelJob() && state.waveform.selection) state.waveform.setSelection(null);
  },
  cursorStart: () => moveBy('Home'),
  cursorEnd: () => moveBy('End'),
  cursorLeft: () => moveBy('ArrowLeft'),
  cursorRight: () => moveBy('ArrowRight'),
  cursorLeftLarge: () => moveBy('ArrowLeft', true),
  cursorRightLarge: () => moveBy('ArrowRight', true),
  selectLeft: () => selectBy('ArrowLeft'),
  selectRight: () => selectBy('ArrowRight'),
  selectLeftLarge: () => selectBy('ArrowLeft', true),
  selectRightLarge: () => selectBy('ArrowRight', true),
  selectToStart: () => selectBy('Home'),
  selectToEnd: () => selectBy('End'),
  addMarker: () => {
    const take = current();
    if (take) setMarkers(take, addMarker(take.markers || [], state.waveform.cursor));
  },
  removeMarker: () => {
    const take = current();
    const w = state.waveform;
    if (take) setMarkers(take, removeMarker(take.markers || [], w.cursor, Math.round(w.view.framesPerPixel * 4)));
  },
  renameMarker: focusMarkNearCursor,
  previousMarker: () => jumpTo(previousMarker(current()?.markers || [], state.waveform.cursor)),
  nextMarker: () => jumpTo(nextMarker(current()?.markers || [], state.waveform.cursor)),
  zoomIn: () => state.waveform.zoom(2),
  zoomOut: () => state.waveform.zoom(0.5),
  zoomFit: () => state.waveform.zoomFit(),
  shortcuts: () => openShortcuts(),
  normalize: () => clickFor('normalize'),
  loudness: () => clickFor('loudness-match'),
  save: () => clickFor('save'),
  import: () => $('file-input').click(),
  previousTake: () => switchTake(-1),
  nextTake: () => switchTake(1),
  goToTime: () => openGoTo(),
};

// A command that a button of the editor does: the button's own click, so
// both go one way. A button still disabled once its turn came says why.
function clickFor(id) {
  const button = $(id);
  if (!current()) showError('Kein Take ausgewählt.');
  else if (button.disabled) showError(`„${button.textContent.trim()}“ ist gerade nicht möglich.`);
  else button.click();
}

function switchTake(step) {
  const takes = state.takes;
  if (!takes.length) return undefined;
  const at = takes.findIndex((t) => t.id === state.current);
  const next = takes[Math.max(0, Math.min(takes.length - 1, at < 0 ? 0 : at + step))];
  return next.id === state.current ? undefined : select(next.id);
}

function openGoTo() {
  if (!current()) return;
  const field = $('goto-time');
  field.value = '';
  field.setCustomValidity('');
  $('goto').hidden = false;
  field.focus();
}

function closeGoTo() {
  $('goto').hidden = true;
  $('wave').focus();
}

function goToTyped() {
  const take = current();
  const field = $('goto-time');
  const seconds = parseTime(field.value);
  if (!take || seconds === null) {
    field.setCustomValidity('Zeit wie 1:23,5 eingeben');
    field.reportValidity();
    return;
  }
  closeGoTo();
  state.waveform.setCursor(Math.min(take.length, Math.round(seconds * take.sampleRate)));
}

function moveBy(key, large = false) {
  const w = state.waveform;
  if (!current()) return;
  w.setCursor(moveCursor(w.cursor, key, w.view, { large }));
}

function selectBy(key, large = false) {
  const w = state.waveform;
  if (!current()) return;
  const to = moveCursor(w.cursor, key, w.view, { large });
  const { selection, cursor } = extendSelection(w.selection, w.cursor, to);
  w.setSelectionAndCursor(selection, cursor);
}

function jumpTo(frame) {
  if (frame !== null && current()) state.waveform.setCursor(frame);
}

function runNow(command) {
  const run = COMMANDS[command];
  const done = run ? run() : undefined;
  updateButtons();
  return done;
}

// Edits keep their order in the editor's own queue, and a save or a loudness
// match works on the take as it was, so nothing here waits for them; the
// queue stays for work that holds the take (setBusy() in busy.js announces
// its end), of which there is none now.
const queue = new CommandQueue({
  run: runNow,
  busy: () => false,
  idle: () => new Promise((resolve) => document.addEventListener('sorvel-idle', resolve, { once: true })),
  onChange: setQueuedCommands,
});

export function runCommand(command) {
  queue.submit(command).catch((error) => showError(String(error && error.message ? error.message : error)));
}

let focusBeforeShortcuts = null;

function openShortcuts() {
  const list = $('shortcut-list');
  if (!list.children.length) {
    for (const { keys, label } of shortcutList()) {
      const dt = document.createElement('dt');
      const kbd = document.createElement('kbd');
      kbd.textContent = keys;
      dt.append(kbd);
      const dd = document.createElement('dd');
      dd.textContent = label;
      list.append(dt, dd);
    }
  }
  focusBeforeShortcuts = document.activeElement;
  $('shortcuts').hidden = false;
  // The close button sits below the list; focusing it must not scroll the list to its end.
  $('shortcuts-close').focus({ preventScroll: true });
  list.scrollTop = 0;
}

function closeShortcuts() {
  $('shortcuts').hidden = true;
  const back = focusBeforeShortcuts && focusBeforeShortcuts.isConnected ? focusBeforeShortcuts : $('show-shortcuts');
  back.focus();
}

export function wireCommands() {
  // Capture: Space must reach us before a focused button turns it into a click.
  document.addEventListener('keydown', (e) => {
    const action = dispatchKey(e, context());
    if (!action) return;
    if (action.preventDefault) e.preventDefault();
    if (action.command) runCommand(action.command);
    else if (action.refused) showToast(`Während der Aufnahme nicht möglich: ${action.refused}`);
  }, true);
  document.addEventListener('keyup', (e) => {
    if (swallowKeyup(e, context())) e.preventDefault();
  }, true);
  // The window's menu (and its shortcuts) asks the page first; a cancelled
  // event tells the shell the page took the command.
  window.addEventListener('sorvel-menu', (e) => {
    const command = commandForMenu(e.detail, document.activeElement, context());
    if (!command) return;
    e.preventDefault();
    runCommand(command);
  });
  $('punch-in').addEventListener('click', punchInSelection);
  $('punch-roll').addEventListener('click', punchAndRoll);
  $('show-shortcuts').addEventListener('click', openShortcuts);
  $('shortcuts-close').addEventListener('click', closeShortcuts);
  $('goto').addEventListener('submit', (e) => {
    e.preventDefault();
    goToTyped();
  });
  $('goto-time').addEventListener('input', () => $('goto-time').setCustomValidity(''));
  $('goto-time').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      closeGoTo();
    }
  });
}
