// The studio's keyboard map as data, and a dispatcher that turns a key event
// into a command name. No DOM access beyond reading the event and its target,
// so the rules can be checked on their own.
//
// Ctrl+R (reload), Ctrl+O, Ctrl+W, Ctrl+Q, Ctrl+H, Ctrl+M, Ctrl+plus/minus/0
// and F11 belong to the window's menu; nothing here uses them. Recording is
// plain R, as in other audio editors.

// key: the event's `key`, compared without case for letters. ctrl/shift:
// required state (Meta is never accepted). shift: 'any' where the character
// itself needs Shift on some layouts ("?" is Shift+ß on German keyboards).
export const KEYMAP = [
  { command: 'playStop', keys: [{ key: ' ' }], text: 'Leertaste', label: 'Abspielen ab Cursor / Stopp' },
  { command: 'playSelection', keys: [{ key: ' ', shift: true }], text: 'Umschalt+Leertaste', label: 'Auswahl abspielen' },
  { command: 'record', keys: [{ key: 'r' }], text: 'R', label: 'Aufnahme starten / beenden' },
  { command: 'punchIn', keys: [{ key: 'r', shift: true }], text: 'Umschalt+R', label: 'Auswahl neu einsprechen (mit Vorlauf)' },
  { command: 'punchRoll', keys: [{ key: 'p' }], text: 'P', label: 'Punch & Roll: ab dem Cursor neu einsprechen (mit Vorlauf)' },
  { command: 'deleteSelection', keys: [{ key: 'Delete' }, { key: 'Backspace' }], text: 'Entf / Rücktaste', label: 'Auswahl löschen' },
  { command: 'cursorStart', keys: [{ key: 'Home' }], text: 'Pos1', label: 'Cursor an den Anfang' },
  { command: 'cursorEnd', keys: [{ key: 'End' }], text: 'Ende', label: 'Cursor ans Ende' },
  { command: 'cursorLeft', repeats: true, keys: [{ key: 'ArrowLeft' }], text: '←', label: 'Cursor ein kleines Stück zurück' },
  { command: 'cursorRight', repeats: true, keys: [{ key: 'ArrowRight' }], text: '→', label: 'Cursor ein kleines Stück vor' },
  { command: 'cursorLeftLarge', repeats: true, keys: [{ key: 'ArrowLeft', ctrl: true }], text: 'Strg+←', label: 'Cursor ein großes Stück zurück' },
  { command: 'cursorRightLarge', repeats: true, keys: [{ key: 'ArrowRight', ctrl: true }], text: 'Strg+→', label: 'Cursor ein großes Stück vor' },
  // Selecting with Shift, as in text: the end at the cursor moves, the other stays.
  { command: 'selectLeft', repeats: true, keys: [{ key: 'ArrowLeft', shift: true }], text: 'Umschalt+←', label: 'Auswahl ein kleines Stück nach links ziehen' },
  { command: 'selectRight', repeats: true, keys: [{ key: 'ArrowRight', shift: true }], text: 'Umschalt+→', label: 'Auswahl ein kleines Stück nach rechts ziehen' },
  { command: 'selectLeftLarge', repeats: true, keys: [{ key: 'ArrowLeft', ctrl: true, shift: true }], text: 'Umschalt+Strg+←', label: 'Auswahl ein großes Stück nach links ziehen' },
  { command: 'selectRightLarge', repeats: true, keys: [{ key: 'ArrowRight', ctrl: true, shift: true }], text: 'Umschalt+Strg+→', label: 'Auswahl ein großes Stück nach rechts ziehen' },
  { command: 'selectToStart', keys: [{ key: 'Home', shift: true }], text: 'Umschalt+Pos1', label: 'Vom Cursor bis zum Anfang auswählen' },
  { command: 'selectToEnd', keys: [{ key: 'End', shift: true }], text: 'Umschalt+Ende', label: 'Vom Cursor bis zum Ende auswählen' },
  { command: 'addMarker', keys: [{ key: 'm' }], text: 'M', label: 'Marke am Cursor setzen' },
  { command: 'removeMarker', keys: [{ key: 'm', shift: true }], text: 'Umschalt+M', label: 'Marke am Cursor entfernen' },
  { command: 'renameMarker', keys: [{ key: 'F2' }], text: 'F2', label: 'Marke am Cursor benennen' },
  { command: 'previousMarker', repeats: true, keys: [{ key: ',' }], text: ',', label: 'Zur vorigen Marke' },
  { command: 'nextMarker', repeats: true, keys: [{ key: '.' }], text: '.', label: 'Zur nächsten Marke' },
  { command: 'split', keys: [{ key: 's' }], text: 'S', label: 'Am Cursor oder an den Auswahlgrenzen teilen' },
  { command: 'zoomIn', repeats: true, keys: [{ key: '+', shift: 'any' }], text: '+', label: 'Wellenform vergrößern' },
  { command: 'zoomOut', repeats: true, keys: [{ key: '-' }], text: '−', label: 'Wellenform verkleinern' },
  { command: 'zoomFit', keys: [{ key: '0' }], text: '0', label: 'Ganzen Take zeigen' },
  { command: 'selectAll', keys: [{ key: 'a', ctrl: true }], text: 'Strg+A', label: 'Ganzen Take auswählen' },
  { command: 'clearSelection', keys: [{ key: 'Escape' }], text: 'Esc', label: 'Auswahl aufheben / Dialog schließen' },
  { command: 'undo', repeats: true, keys: [{ key: 'z', ctrl: true }], text: 'Strg+Z', label: 'Widerrufen' },
  { command: 'redo', repeats: true, keys: [{ key: 'z', ctrl: true, shift: true }], text: 'Umschalt+Strg+Z', label: 'Wiederholen' },
  { command: 'cut', keys: [{ key: 'x', ctrl: true }], text: 'Strg+X', label: 'Auswahl ausschneiden' },
  { command: 'copy', keys: [{ key: 'c', ctrl: true }], text: 'Strg+C', label: 'Auswahl kopieren' },
  { command: 'paste', keys: [{ key: 'v', ctrl: true }], text: 'Strg+V', label: 'Am Cursor einsetzen (ersetzt eine Auswahl)' },
  { command: 'normalize', keys: [{ key: 'n' }], text: 'N', label: 'Normalisieren' },
  { command: 'loudness', keys: [{ key: 'l' }], text: 'L', label: 'Lautheit angleichen …' },
  { command: 'previousTake', repeats: true, keys: [{ key: 'ArrowUp', ctrl: true }], text: 'Strg+↑', label: 'Vorheriger Take' },
  { command: 'nextTake', repeats: true, keys: [{ key: 'ArrowDown', ctrl: true }], text: 'Strg+↓', label: 'Nächster Take' },
  { command: 'goToTime', keys: [{ key: 'g', ctrl: true }], text: 'Strg+G', label: 'Zu einer Zeit springen' },
  { command: 'import', keys: [{ key: 'i', ctrl: true }], text: 'Strg+I', label: 'Datei importieren' },
  { command: 'save', keys: [{ key: 's', ctrl: true }], text: 'Strg+S', label: 'Als WAV sichern' },
  { command: 'shortcuts', keys: [{ key: '?', shift: 'any' }, { key: 'F1' }], text: '? / F1', label: 'Tastenkürzel zeigen' },
];

// Commands that make sense while a recording runs; the others would edit or
// move audio under the recorder, and are refused with a word (not dropped).
const WHILE_RECORDING = new Set(['playStop', 'record', 'addMarker', 'shortcuts', 'clearSelection', 'import']);

// Keys that still work while a dialog is open: the dialog handles the rest.
const WHILE_MODAL = new Set(['clearSelection']);

const TEXT_INPUT_TYPES = new Set([
  'text', 'search', 'email', 'url', 'tel', 'password', 'number', 'date', 'time', 'datetime-local', 'month', 'week',
]);

// True when the key belongs to a field that edits text (or picks a value by
// keys): inputs of text-like types, textareas, selects, contenteditable.
export function isTextField(target) {
  if (!target || typeof target !== 'object') return false;
  if (target.isContentEditable) return true;
  const tag = String(target.tagName || '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = String(target.type || 'text').toLowerCase();
    return TEXT_INPUT_TYPES.has(type) || type === 'range';
  }
  return false;
}

function normalKey(key) {
  return typeof key === 'string' && key.length === 1 ? key.toLowerCase() : key;
}

function matches(binding, event) {
  if (normalKey(binding.key) !== normalKey(event.key)) return false;
  if (event.metaKey || event.altKey) return false;
  if (Boolean(binding.ctrl) !== Boolean(event.ctrlKey)) return false;
  if (binding.shift !== 'any' && Boolean(binding.shift) !== Boolean(event.shiftKey)) return false;
  return true;
}

function entryForKey(event) {
  return KEYMAP.find((entry) => entry.keys.some((b) => matches(b, event))) || null;
}

// What to do with a keydown. context: { modal, recording }.
// Returns null (leave the event alone) or { command, preventDefault }, with
// `refused` (the command's label) for a command a recording does not allow.
// Handled keys always prevent the default: Space must not click a focused
// button or scroll, Ctrl+A must not select the page's text, arrows must not
// scroll. A held key repeats only moves; a held Space or R is swallowed
// (command null) instead of toggling on and off.
export function dispatchKey(event, context = {}) {
  if (!event || event.defaultPrevented || event.isComposing) return null;
  if (isTextField(event.target)) return null;
  const entry = entryForKey(event);
  if (!entry) return null;
  const { command } = entry;
  if (context.modal && !WHILE_MODAL.has(command)) return null;
  if (context.recording && !WHILE_RECORDING.has(command)) return { command: null, refused: entry.label, preventDefault: true };
  if (event.repeat && !entry.repeats) return { command: null, preventDefault: true };
  return { command, preventDefault: true };
}

// Buttons click on the keyup of Space: a Space handled on keydown must have
// its keyup swallowed too, or a focused button fires as well.
export function swallowKeyup(event, context = {}) {
  if (!event || event.key !== ' ' || isTextField(event.target) || context.modal) return false;
  return !event.ctrlKey && !event.altKey && !event.metaKey;
}

// The menu's edit commands reach the page without a key event (the window
// handles their shortcuts). Which audio command they mean, or null when the
// focus is in a text field and the text should get them.
const MENU_COMMANDS = { undo: 'undo', redo: 'redo', cut: 'cut', copy: 'copy', paste: 'paste', selectAll: 'selectAll' };
export function commandForMenu(name, activeElement, context = {}) {
  const command = MENU_COMMANDS[name] || null;
  if (!command || isTextField(activeElement) || context.modal) return null;
  if (context.recording && !WHILE_RECORDING.has(command)) return null;
  return command;
}

// The list the page shows under "?": [{ keys, label }] in the map's order.
export function shortcutList() {
  return KEYMAP.map(({ text, label }) => ({ keys: text, label }));
}
