import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  DEFAULT_INPUT_LABEL, inputOptions, parseRemembered, resolveInput,
} from '../../web/sorvel-voiceover/js/platform/input-devices.js';

const mic = (deviceId, label = '') => ({ kind: 'audioinput', deviceId, label });
const allowed = [mic('a', 'USB-Mikrofon'), mic('b', ''), { kind: 'audiooutput', deviceId: 'o', label: 'Lautsprecher' }];
const beforePermission = [{ kind: 'audioinput', deviceId: '', label: '' }];

test('the select lists the default first, then each microphone by name', () => {
  assert.deepEqual(inputOptions(allowed), [
    { id: '', label: DEFAULT_INPUT_LABEL }, { id: 'a', label: 'USB-Mikrofon' }, { id: 'b', label: 'Mikrofon 2' },
  ]);
  assert.deepEqual(inputOptions(beforePermission), [{ id: '', label: DEFAULT_INPUT_LABEL }]);
  assert.deepEqual(inputOptions([mic('default', 'Standard'), mic('a', 'X')]).map((o) => o.id), ['', 'a']);
});

test('the remembered microphone is found by id, else by name, else the default is used with a note', () => {
  const usb = { id: 'a', label: 'USB-Mikrofon' };
  const hidden = [mic('x'), mic('y')]; // ids without names: not allowed yet
  const cases = [
    // [devices, remembered, id to open, note expected]
    [allowed, null, '', false],
    [allowed, usb, 'a', false],
    [beforePermission, usb, 'a', false], // nothing known yet: try it
    [hidden, usb, 'a', false],
    [[mic('n', 'USB-Mikrofon'), mic('b', 'Headset')], usb, 'n', false], // new id in a new run
    [[mic('b', 'Headset')], usb, '', true],
    [[mic('b', 'Headset')], { id: 'a', label: '' }, '', true],
  ];
  for (const [devices, remembered, id, note] of cases) {
    const r = resolveInput(devices, remembered);
    assert.equal(r.id, id, JSON.stringify([devices, remembered]));
    assert.equal(r.note !== '', note, JSON.stringify([devices, remembered]));
  }
  assert.equal(resolveInput([mic('b', 'Headset')], usb).note, '„USB-Mikrofon“ ist nicht angeschlossen – aufgenommen wird vom Standardeingang.');
  assert.equal(resolveInput([mic('b', 'Headset')], { id: 'a', label: '' }).note, 'Das gewählte Eingangsgerät ist nicht angeschlossen – aufgenommen wird vom Standardeingang.');
});

test('only a well-formed stored choice counts', () => {
  for (const [text, expected] of [
    ['{"id":"a","label":"USB"}', { id: 'a', label: 'USB' }],
    ['{"id":"a"}', { id: 'a', label: '' }],
    ['{"id":""}', null], ['null', null], [null, null], ['kaputt', null], ['{"id":3}', null],
  ]) {
    assert.deepEqual(parseRemembered(text), expected, String(text));
  }
});
