// The input panel: which microphone records (remembered between runs), the
// meter with its dBFS scale, peak hold and clip light, and the capture rate.

import { describeFormat, formatDbfs } from './messages.js';
import { ClipLight, fittingLabels, meterPosition, PeakHold, scaleMarks, toDbfs } from '../audio/meter.js';
import { inputOptions, parseRemembered, resolveInput } from '../platform/input-devices.js';
import { $ } from './studio-state.js';

const CHOICE_KEY = 'sorvel-voiceover.input-device';

const MARKS = [0, -3, -6, -12, -20, -40, -60];

// The bar rises at once and falls steadily; the hold mark waits 1.5 s first;
// the clip light stays lit until it is clicked.
export const meter = {
  bar: new PeakHold({ holdSeconds: 0, fallDbPerSecond: 24 }),
  hold: new PeakHold({ holdSeconds: 1.5, fallDbPerSecond: 20 }),
  clip: new ClipLight(),
};

// peak: the loudest |sample| since the last frame; now in ms.
export function updateMeter(peak, now) {
  const db = toDbfs(peak);
  drawMeter(meter.bar.update(db, now / 1000), meter.hold.update(db, now / 1000), meter.clip.lit);
}

let devices = [];

export function rememberedInput() {
  try {
    return parseRemembered(localStorage.getItem(CHOICE_KEY));
  } catch {
    return null;
  }
}

function remember(choice) {
  try {
    if (choice) localStorage.setItem(CHOICE_KEY, JSON.stringify(choice));
    else localStorage.removeItem(CHOICE_KEY);
  } catch {
    // Without storage the choice holds for this run only.
  }
}

export function showInputNote(text) {
  $('input-note').textContent = text;
  $('input-note').hidden = !text;
}

// Reads the inputs again (names appear once the microphone was allowed).
export async function refreshInputs() {
  try {
    devices = await navigator.mediaDevices.enumerateDevices();
  } catch {
    devices = [];
  }
  const select = $('input-device');
  const remembered = rememberedInput();
  const { id, note } = resolveInput(devices, remembered);
  // Found under a new id: remember that one from now on.
  if (id && remembered && id !== remembered.id) remember({ id, label: remembered.label });
  const options = inputOptions(devices);
  // Remembered but not listed yet (no ids before the first permission): keep it selectable.
  if (id && !options.some((o) => o.id === id)) options.push({ id, label: remembered.label || 'Zuletzt gewähltes Mikrofon' });
  select.replaceChildren(...options.map((o) => new Option(o.label, o.id, false, o.id === id)));
  select.value = id;
  showInputNote(note);
  return { id, note };
}

// The device the next recording opens, '' for the default, and why not the remembered one.
export function chosenInput() {
  return resolveInput(devices, rememberedInput());
}

// After a recording opened: the device it really got and the rates.
export function showCapture(recorder) {
  const { device, sampleRate } = recorder;
  const deviceRate = device.sampleRate && device.sampleRate !== sampleRate
    ? ` (Gerät: ${describeFormat(device.sampleRate, 1).split(' · ')[0]})` : '';
  $('input-rate').textContent = `Aufnahme: ${describeFormat(sampleRate, 1)}${deviceRate}`;
  document.body.dataset.captureRate = String(sampleRate);
  document.body.dataset.captureDevice = device.id || '';
}

export function setInputLocked(locked) {
  $('input-device').disabled = locked;
}

function buildScale() {
  $('input-meter-scale').replaceChildren(...scaleMarks({ marks: MARKS }).reverse().map((m) => {
    const mark = document.createElement('span');
    mark.className = 'input-mark';
    mark.style.left = `${m.position * 100}%`;
    mark.textContent = m.label;
    // The end labels stay inside the meter instead of centring on its edges.
    if (m.position === 0) mark.classList.add('input-mark-start');
    if (m.position === 1) mark.classList.add('input-mark-end');
    return mark;
  }));
  new ResizeObserver(thinScale).observe($('input-meter-scale'));
}

// Labels near 0 dBFS crowd together on a narrow sidebar or at a large zoom:
// those that would overlap are hidden (their ticks stay).
function thinScale() {
  const marks = [...$('input-meter-scale').children];
  for (const m of marks) m.style.visibility = '';
  const keep = fittingLabels(marks.map((m) => m.getBoundingClientRect()), 3);
  marks.forEach((m, i) => (m.style.visibility = keep[i] ? '' : 'hidden'));
}

function drawMeter(level, hold, clipped) {
  const fill = meterPosition(level) * 100;
  $('input-meter-fill').style.clipPath = `inset(0 ${100 - fill}% 0 0)`;
  $('input-meter-hold').style.left = `${meterPosition(hold) * 100}%`;
  $('input-meter-hold').hidden = !(hold > -Infinity);
  $('input-peak').textContent = formatDbfs(hold);
  $('input-meter').setAttribute('aria-valuenow', String(level > -60 ? Math.round(level) : -60));
  const clip = $('clip');
  clip.classList.toggle('lit', clipped);
  clip.setAttribute('aria-pressed', String(clipped));
  $('meter-fill').style.width = `${fill}%`;
}

// A new recording starts from an empty meter; the clip light keeps its state.
export function resetMeter() {
  meter.bar.reset();
  meter.hold.reset();
  drawMeter(-Infinity, -Infinity, meter.clip.lit);
}

export function wireInputPanel() {
  buildScale();
  resetMeter();
  $('clip').addEventListener('click', () => {
    meter.clip.reset();
    $('clip').classList.remove('lit');
    $('clip').setAttribute('aria-pressed', 'false');
  });
  $('input-device').addEventListener('change', (e) => {
    const id = e.target.value;
    const label = e.target.selectedOptions[0] ? e.target.selectedOptions[0].textContent : '';
    remember(id ? { id, label } : null);
    showInputNote('');
  });
  if (navigator.mediaDevices && navigator.mediaDevices.addEventListener) {
    navigator.mediaDevices.addEventListener('devicechange', refreshInputs);
  }
  return refreshInputs();
}
