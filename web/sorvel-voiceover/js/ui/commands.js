// The studio's keyboard and menu commands: keys.js says which command a key
// or a menu item means, this runs it.

import {
  copySelection, cutSelection, deleteSelection, pasteClip, selectAll, splitTake, stepHistory, updateButtons,
} from './editor.js';
import { commandForMenu, dispatchKey, shortcutList, swallowKeyup } from './keys.js';
import { play, stopPlayback } from './playback.js';
import { punchInSelection, toggleRecording } from './recording.js';
import { $, current, state } from './studio-state.js';
import { persistMeta } from './take-persistence.js';
import {
  addMarker, extendSelection, moveCursor, nextMarker, previousMarker, removeMarker,
} from './timeline.js';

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
}

const COMMANDS = {
  playStop: () => (state.player ? stopPlayback() : play('cursor')),
  playSelection: () => (state.player ? stopPlayback() : play(true)),
  record: () => toggleRecording(),
  punchIn: () => punchInSelection(),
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
    else if (state.waveform.selection) state.waveform.setSelection(null);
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
  previousMarker: () => jumpTo(previousMarker(current()?.markers || [], state.waveform.cursor)),
  nextMarker: () => jumpTo(nextMarker(current()?.markers || [], state.waveform.cursor)),
  zoomIn: () => state.waveform.zoom(2),
  zoomOut: () => state.waveform.zoom(0.5),
  zoomFit: () => state.waveform.zoomFit(),
  shortcuts: () => openShortcuts(),
};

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

export function runCommand(command) {
  const run = COMMANDS[command];
  if (run) run();
  updateButtons();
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
  $('shortcuts-close').focus();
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
  $('show-shortcuts').addEventListener('click', openShortcuts);
  $('shortcuts-close').addEventListener('click', closeShortcuts);
}
