import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  KEYMAP, commandForMenu, dispatchKey, isTextField, shortcutList, swallowKeyup,
} from '../../web/sorvel-voiceover/js/ui/keys.js';

// Stand-ins for DOM elements: only what the rules read.
const button = { tagName: 'BUTTON' };
const body = { tagName: 'BODY' };
const canvas = { tagName: 'CANVAS' };
const textInput = { tagName: 'INPUT', type: 'text' };
const keyEvent = (key, mods = {}, target = body) => ({
  key, target, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, repeat: false, ...mods,
});

test('text fields are told apart from other controls', () => {
  for (const [target, expected] of [
    [textInput, true], [{ tagName: 'input' }, true], [{ tagName: 'INPUT', type: 'search' }, true],
    [{ tagName: 'INPUT', type: 'number' }, true], [{ tagName: 'INPUT', type: 'range' }, true],
    [{ tagName: 'TEXTAREA' }, true], [{ tagName: 'SELECT' }, true], [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'INPUT', type: 'checkbox' }, false], [{ tagName: 'INPUT', type: 'file' }, false],
    [{ tagName: 'INPUT', type: 'button' }, false], [button, false], [canvas, false], [body, false],
    [null, false], [undefined, false],
  ]) {
    assert.equal(isTextField(target), expected, JSON.stringify(target));
  }
});

test('keys map to the studio commands wherever the focus is outside text', () => {
  for (const [key, mods, target, command] of [
    [' ', {}, body, 'playStop'],
    [' ', {}, button, 'playStop'],
    [' ', { shiftKey: true }, canvas, 'playSelection'],
    ['r', {}, body, 'record'],
    ['R', { shiftKey: true }, body, 'punchIn'],
    ['p', {}, canvas, 'punchRoll'],
    ['Delete', {}, canvas, 'deleteSelection'],
    ['Backspace', {}, body, 'deleteSelection'],
    ['Home', {}, body, 'cursorStart'],
    ['End', {}, button, 'cursorEnd'],
    ['ArrowLeft', {}, body, 'cursorLeft'],
    ['ArrowRight', { ctrlKey: true }, body, 'cursorRightLarge'],
    ['ArrowLeft', { shiftKey: true }, canvas, 'selectLeft'],
    ['ArrowRight', { ctrlKey: true, shiftKey: true }, body, 'selectRightLarge'],
    ['Home', { shiftKey: true }, body, 'selectToStart'],
    ['End', { shiftKey: true }, button, 'selectToEnd'],
    ['m', {}, body, 'addMarker'],
    ['M', { shiftKey: true }, body, 'removeMarker'],
    [',', {}, body, 'previousMarker'],
    ['.', {}, body, 'nextMarker'],
    ['s', {}, body, 'split'],
    ['+', { shiftKey: true }, body, 'zoomIn'],
    ['+', {}, body, 'zoomIn'],
    ['-', {}, body, 'zoomOut'],
    ['a', { ctrlKey: true }, body, 'selectAll'],
    ['z', { ctrlKey: true }, body, 'undo'],
    ['Z', { ctrlKey: true, shiftKey: true }, body, 'redo'],
    ['z', { ctrlKey: true, shiftKey: true }, button, 'redo'],
    ['x', { ctrlKey: true }, body, 'cut'],
    ['c', { ctrlKey: true }, body, 'copy'],
    ['v', { ctrlKey: true }, body, 'paste'],
    ['?', { shiftKey: true }, body, 'shortcuts'],
    ['F1', {}, body, 'shortcuts'],
    ['Escape', {}, body, 'clearSelection'],
    ['n', {}, body, 'normalize'],
    ['l', {}, button, 'loudness'],
    ['ArrowUp', { ctrlKey: true }, body, 'previousTake'],
    ['ArrowDown', { ctrlKey: true }, canvas, 'nextTake'],
    ['g', { ctrlKey: true }, body, 'goToTime'],
    ['i', { ctrlKey: true }, body, 'import'],
    ['s', { ctrlKey: true }, button, 'save'],
  ]) {
    assert.deepEqual(dispatchKey(keyEvent(key, mods, target)), { command, preventDefault: true },
      `${JSON.stringify(mods)} ${key} on ${target.tagName}`);
  }
});

test('keys are left alone in text fields, with other modifiers and for the menu\'s shortcuts', () => {
  for (const [key, mods, target, why] of [
    [' ', {}, textInput, 'typing a space'],
    ['z', { ctrlKey: true }, textInput, 'text undo'],
    ['a', { ctrlKey: true }, { tagName: 'TEXTAREA' }, 'select the text'],
    ['Delete', {}, { tagName: 'P', isContentEditable: true }, 'deleting text'],
    ['ArrowLeft', {}, { tagName: 'INPUT', type: 'range' }, 'slider'],
    ['r', { ctrlKey: true }, body, 'Ctrl+R reloads'],
    ['0', { ctrlKey: true }, body, 'Ctrl+0 is page zoom'],
    ['+', { ctrlKey: true }, body, 'Ctrl++ is page zoom'],
    ['m', { ctrlKey: true }, body, 'Ctrl+M minimizes'],
    ['z', { metaKey: true }, body, 'Super'],
    ['r', { altKey: true }, body, 'Alt'],
    ['a', {}, body, 'unbound'],
    ['Enter', {}, button, 'Enter clicks the button'],
    ['Tab', {}, button, 'focus moves'],
    ['Process', {}, body, 'input method'],
  ]) {
    assert.equal(dispatchKey(keyEvent(key, mods, target)), null, why);
  }
  assert.equal(dispatchKey({ ...keyEvent(' '), defaultPrevented: true }), null, 'someone else handled it');
  assert.equal(dispatchKey({ ...keyEvent('m'), isComposing: true }), null, 'composing');
  assert.equal(dispatchKey(null), null);
});

test('a held key repeats moves but not toggles', () => {
  for (const [key, mods, expected] of [
    [' ', {}, null], ['r', {}, null], ['Delete', {}, null], ['ArrowRight', {}, 'cursorRight'],
    ['z', { ctrlKey: true }, 'undo'], ['+', {}, 'zoomIn'], ['.', {}, 'nextMarker'],
  ]) {
    assert.deepEqual(dispatchKey(keyEvent(key, { ...mods, repeat: true })), { command: expected, preventDefault: true }, key);
  }
});

test('a dialog or a running recording narrows the keys', () => {
  for (const [key, mods, context, expected] of [
    [' ', {}, { modal: true }, null],
    ['Escape', {}, { modal: true }, 'clearSelection'],
    ['z', { ctrlKey: true }, { modal: true }, null],
    [' ', {}, { recording: true }, 'playStop'],
    ['r', {}, { recording: true }, 'record'],
    ['m', {}, { recording: true }, 'addMarker'],
    ['Delete', {}, { recording: true }, null],
    ['z', { ctrlKey: true }, { recording: true }, null],
    ['v', { ctrlKey: true }, { recording: true }, null],
    ['n', {}, { recording: true }, null],
    ['i', { ctrlKey: true }, { recording: true }, 'import'],
  ]) {
    const out = dispatchKey(keyEvent(key, mods), context);
    assert.equal(out && out.command, expected, `${key} ${JSON.stringify(context)}`);
  }
  // Refused during a recording, but never silently: the page names what was refused.
  assert.deepEqual(dispatchKey(keyEvent('Delete'), { recording: true }), { command: null, refused: 'Auswahl löschen', preventDefault: true });
  assert.equal(dispatchKey(keyEvent('Delete'), { modal: true }), null);
});

test('the keyup of a handled Space is swallowed so a focused button does not click', () => {
  for (const [event, context, expected] of [
    [keyEvent(' ', {}, button), {}, true],
    [keyEvent(' ', { shiftKey: true }, button), {}, true],
    [keyEvent(' ', {}, textInput), {}, false],
    [keyEvent(' ', {}, button), { modal: true }, false],
    [keyEvent(' ', { ctrlKey: true }, button), {}, false],
    [keyEvent('Enter', {}, button), {}, false],
  ]) {
    assert.equal(swallowKeyup(event, context), expected, JSON.stringify([event.key, event.shiftKey, event.target, context]));
  }
});

test('menu edit commands reach the audio only outside text fields', () => {
  for (const [name, active, context, expected] of [
    ['undo', body, {}, 'undo'], ['redo', button, {}, 'redo'], ['selectAll', canvas, {}, 'selectAll'],
    ['paste', body, {}, 'paste'], ['undo', textInput, {}, null], ['selectAll', { tagName: 'TEXTAREA' }, {}, null],
    ['undo', body, { modal: true }, null], ['cut', body, { recording: true }, null], ['reload', body, {}, null],
    ['undo', null, {}, 'undo'],
  ]) {
    assert.equal(commandForMenu(name, active, context), expected, `${name} on ${active && active.tagName}`);
  }
});

test('no two commands share a key, and the list shows every command in German', () => {
  const seen = new Map();
  for (const { command, keys } of KEYMAP) {
    for (const b of keys) {
      const id = `${b.ctrl ? 'ctrl+' : ''}${b.shift === true ? 'shift+' : ''}${b.key.toLowerCase()}`;
      assert.ok(!seen.has(id), `${id}: ${seen.get(id)} and ${command}`);
      seen.set(id, command);
    }
  }
  const list = shortcutList();
  assert.equal(list.length, KEYMAP.length);
  for (const { keys, label } of list) assert.ok(keys && label, `${keys}: ${label}`);
  assert.ok(list.some((e) => e.keys === 'Strg+Z' && e.label === 'Widerrufen'));
  assert.ok(list.some((e) => e.keys === 'Umschalt+Strg+Z' && e.label === 'Wiederholen'));
});
