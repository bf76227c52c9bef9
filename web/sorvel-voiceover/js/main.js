// The studio: recording, import, editing, the take list and export.

import { audioContext } from './audio.js';
import * as bridge from './bridge.js';
import { installDropTarget } from './drop.js';
import { defaultFadeFrames, fade, normalize, peak, SILENCE_PEAK, trim } from './dsp.js';
import { toBase64 } from './base64.js';
import { encodeWavInSlices, wavSampleRate } from './wav.js';
import {
  APP_NAME, describeFormat, errorText, failure, formatTime, microphoneError, nextTakeName, wavFileName,
} from './messages.js';
import { Recorder } from './recorder.js';
import { openStore, readChannels } from './store.js';
import { controlBox, bandInCssPx, zoomFromWindow } from './strip.js';
import { showError, showToast } from './toast.js';
import { Waveform } from './waveform.js';

const $ = (id) => document.getElementById(id);
const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

const state = {
  store: null,
  takes: [], // { id, name, created, sampleRate, length, channelCount, saved, record, channels? }
  current: null,
  undo: null, // { id, channels } of the version before the last edit
  recorder: null,
  player: null,
  busy: false,
  zoom: 1,
};

// ---------------------------------------------------------------- strip

function layoutStrip() {
  state.zoom = zoomFromWindow(window.outerWidth, window.innerWidth);
  const band = bandInCssPx(state.zoom);
  const box = controlBox(state.zoom, 120, 30);
  const root = document.documentElement.style;
  root.setProperty('--strip-h', `${band.height}px`);
  root.setProperty('--band-left', `${box.left}px`);
  root.setProperty('--band-top', `${box.top}px`);
  root.setProperty('--band-w', `${box.width}px`);
  root.setProperty('--band-h', `${box.height}px`);
  root.setProperty('--band-end', `${band.end}px`);
  document.documentElement.dataset.zoom = String(state.zoom);
  if (waveform) waveform.setScale((window.devicePixelRatio || 1) * state.zoom);
}

// ---------------------------------------------------------------- takes

const current = () => state.takes.find((t) => t.id === state.current) || null;

function newId() {
  return globalThis.crypto && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}

async function persist(take) {
  if (!state.store) return;
  try {
    await state.store.put(take);
  } catch (error) {
    showError(`„${take.name}“ konnte nicht dauerhaft gespeichert werden: ${errorText(error)}. Der Take bleibt bis zum Beenden erhalten – sichere ihn als WAV.`);
  }
}

async function addTake(name, channels, sampleRate) {
  const take = {
    id: newId(),
    name,
    created: Date.now(),
    sampleRate,
    length: channels[0].length,
    channelCount: channels.length,
    saved: null,
    channels,
  };
  state.takes.push(take);
  renderList();
  await select(take.id);
  await persist(take);
  return take;
}

async function ensureChannels(take) {
  if (!take.channels) take.channels = await readChannels(take.record);
  return take.channels;
}

async function select(id) {
  stopPlayback();
  const take = state.takes.find((t) => t.id === id);
  if (!take) return;
  try {
    await ensureChannels(take);
  } catch (error) {
    showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
    return;
  }
  state.current = id;
  if (state.undo && state.undo.id !== id) state.undo = null;
  renderList();
  renderEditor();
}

function renderList() {
  const list = $('take-list');
  list.replaceChildren();
  for (const take of state.takes) list.append(takeItem(take));
  $('takes-empty').hidden = state.takes.length > 0;
}

function takeItem(take) {
  const li = document.createElement('li');
  li.className = `take${take.id === state.current ? ' current' : ''}`;
  li.dataset.id = take.id;
  const name = document.createElement('span');
  name.className = 'take-name';
  name.textContent = take.name;
  name.title = take.name;
  const info = document.createElement('span');
  info.className = 'take-info';
  info.textContent = `${formatTime(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount)}`;
  const actions = document.createElement('span');
  actions.className = 'take-actions';
  const rename = button('Umbenennen', () => startRename(li, take), 'small');
  const remove = button('Löschen', () => confirmDelete(take), 'small');
  actions.append(rename, remove);
  li.append(name, actions, info);
  li.addEventListener('click', (e) => {
    if (!e.target.closest('button, input')) select(take.id);
  });
  return li;
}

function button(text, onClick, className = '') {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.className = className;
  b.addEventListener('click', onClick);
  return b;
}

function startRename(li, take) {
  const input = document.createElement('input');
  input.value = take.name;
  input.setAttribute('aria-label', 'Neuer Name');
  li.querySelector('.take-name').replaceWith(input);
  input.focus();
  input.select();
  let done = false;
  const finish = async (keep) => {
    if (done) return;
    done = true;
    const name = input.value.trim();
    if (keep && name && name !== take.name) {
      take.name = name;
      if (take.channels) await persist(take);
      else await persistRecordOnly(take);
    }
    renderList();
    if (take.id === state.current) renderEditor();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') finish(true);
    if (e.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
}

async function persistRecordOnly(take) {
  try {
    await ensureChannels(take);
  } catch (error) {
    showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
    return;
  }
  await persist(take);
}

function confirmDelete(take) {
  const overlay = $('confirm');
  $('confirm-text').textContent = `„${take.name}“ wirklich löschen? Das lässt sich nicht rückgängig machen. Bereits gesicherte WAV-Dateien bleiben erhalten.`;
  overlay.hidden = false;
  $('confirm-cancel').focus();
  const close = () => {
    overlay.hidden = true;
    $('confirm-ok').onclick = null;
    $('confirm-cancel').onclick = null;
  };
  $('confirm-cancel').onclick = close;
  $('confirm-ok').onclick = async () => {
    close();
    try {
      if (state.store) await state.store.remove(take.id);
    } catch (error) {
      showError(`„${take.name}“ konnte nicht gelöscht werden: ${errorText(error)}`);
      return;
    }
    state.takes = state.takes.filter((t) => t !== take);
    if (state.current === take.id) {
      stopPlayback();
      state.current = null;
      state.undo = null;
    }
    renderList();
    renderEditor();
  };
}

// ---------------------------------------------------------------- editor

let waveform = null;

function renderEditor() {
  const take = current();
  $('editor').hidden = !take;
  $('editor-empty').hidden = Boolean(take);
  if (!take) return;
  $('take-title').textContent = take.name;
  $('take-meta').textContent = `${formatTime(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount)}`;
  if (waveform.channels !== take.channels) waveform.setTake(take.channels);
  renderSaved(take);
  updateButtons();
}

function renderSaved(take) {
  $('saved').hidden = !take.saved;
  $('saved-path').textContent = take.saved ? take.saved.path : '';
}

function describeSelection(selection) {
  const take = current();
  if (!take || !selection) return 'Keine Auswahl – ziehe über die Wellenform, um einen Bereich zu wählen.';
  const a = selection.start / take.sampleRate;
  const b = selection.end / take.sampleRate;
  return `Auswahl ${formatTime(a)} – ${formatTime(b)} (${formatTime(b - a)})`;
}

function updateButtons() {
  const take = current();
  const hasSelection = Boolean(waveform && waveform.selection);
  const idle = !state.busy;
  $('selection-info').textContent = describeSelection(waveform && waveform.selection);
  $('play').disabled = !take;
  $('play-selection').disabled = !take || !hasSelection;
  $('stop').disabled = !state.player;
  $('trim').disabled = !take || !hasSelection || !idle;
  for (const id of ['normalize', 'fade-in', 'fade-out', 'save']) $(id).disabled = !take || !idle;
  $('undo').disabled = !take || !idle || !state.undo || state.undo.id !== take.id;
  for (const id of ['reveal', 'finalcut']) $(id).disabled = !take || !take.saved || !idle;
}

async function applyEdit(edit, note) {
  const take = current();
  if (!take || state.busy) return;
  stopPlayback();
  const before = take.channels;
  const after = edit(take);
  if (!after || !after[0].length) {
    showError('Die Auswahl ist leer – nichts geändert.');
    return;
  }
  state.undo = { id: take.id, channels: before };
  setChannels(take, after);
  if (note) showToast(note);
  await persist(take);
}

function setChannels(take, channels) {
  take.channels = channels;
  take.length = channels[0].length;
  take.channelCount = channels.length;
  waveform.setTake(channels);
  renderList();
  renderEditor();
}

function selectionOrAll(take) {
  const s = waveform.selection;
  return s ? [s.start, s.end] : [0, take.length];
}

// ---------------------------------------------------------------- playback

function stopPlayback() {
  if (!state.player) return;
  const { source, frame } = state.player;
  state.player = null;
  cancelAnimationFrame(frame);
  try {
    source.onended = null;
    source.stop();
  } catch {
    // already ended
  }
  source.disconnect();
  if (waveform) waveform.setPlayhead(null);
  updateButtons();
}

async function play(onlySelection) {
  const take = current();
  if (!take) return;
  stopPlayback();
  const [from, to] = onlySelection ? selectionOrAll(take) : [0, take.length];
  if (to <= from) return;
  try {
    const context = await audioContext();
    const buffer = context.createBuffer(take.channelCount, take.length, take.sampleRate);
    take.channels.forEach((ch, i) => buffer.copyToChannel(ch, i));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const startedAt = context.currentTime;
    source.start(0, from / take.sampleRate, (to - from) / take.sampleRate);
    const player = { source, frame: 0 };
    state.player = player;
    const tick = () => {
      if (state.player !== player) return;
      waveform.setPlayhead(Math.min(to, from + (context.currentTime - startedAt) * take.sampleRate));
      player.frame = requestAnimationFrame(tick);
    };
    player.frame = requestAnimationFrame(tick);
    source.onended = () => {
      if (state.player === player) stopPlayback();
    };
    updateButtons();
  } catch (error) {
    showError(failure('Wiedergabe', error));
  }
}

// ---------------------------------------------------------------- recording

let meterFrame = 0;

async function toggleRecording() {
  const active = state.recorder;
  if (active) {
    // Opening the microphone can take seconds; a second press cancels it.
    if (active.starting) active.cancelled = true;
    else await finishRecording();
    return;
  }
  if (state.busy) return;
  stopPlayback();
  const recorder = new Recorder({ onLevel: (p) => (recorder.level = p) });
  recorder.level = 0;
  recorder.starting = true;
  state.recorder = recorder;
  setRecordingUi('starting');
  try {
    await recorder.start();
  } catch (error) {
    state.recorder = null;
    setRecordingUi('');
    if (!recorder.cancelled) showError(microphoneError(error));
    return;
  }
  recorder.starting = false;
  if (recorder.cancelled) {
    recorder.release();
    state.recorder = null;
    setRecordingUi('');
    return;
  }
  setRecordingUi('recording');
  const tick = () => {
    if (state.recorder !== recorder) return;
    $('rec-time').textContent = formatTime(recorder.seconds);
    const db = recorder.level > 0 ? 20 * Math.log10(recorder.level) : -60;
    $('meter-fill').style.width = `${Math.max(0, Math.min(100, ((db + 60) / 60) * 100))}%`;
    meterFrame = requestAnimationFrame(tick);
  };
  meterFrame = requestAnimationFrame(tick);
}

async function finishRecording() {
  const recorder = state.recorder;
  state.recorder = null;
  cancelAnimationFrame(meterFrame);
  const { channels, sampleRate } = recorder.stop();
  setRecordingUi('');
  if (!channels[0].length) {
    showError('Die Aufnahme ist leer: Vom Mikrofon kam kein Ton an.');
    return;
  }
  const name = nextTakeName(state.takes.map((t) => t.name));
  await addTake(name, channels, sampleRate);
  if (peak(channels) < SILENCE_PEAK) {
    showError(`„${name}“ ist stumm – das Mikrofon hat nur Stille geliefert. Prüfe Eingang und Pegel. Der Take wurde trotzdem behalten.`);
  }
}

// phase: '' (idle), 'starting' (opening the microphone) or 'recording'.
function setRecordingUi(phase) {
  const b = $('record');
  b.setAttribute('aria-pressed', String(phase !== ''));
  b.querySelector('.record-label').textContent =
    phase === 'starting' ? 'Öffne Mikro …' : phase === 'recording' ? 'Stopp' : 'Aufnehmen';
  document.body.classList.toggle('recording', phase === 'recording');
  document.body.dataset.recorder = phase;
  if (phase !== 'recording') $('meter-fill').style.width = '0%';
  if (phase === 'starting') $('rec-time').textContent = formatTime(0);
}

// ---------------------------------------------------------------- import

async function importFiles(files) {
  for (const file of files) {
    const label = `„${file.name}“`;
    if (!file.size) {
      showError(`${label} ist leer.`);
      continue;
    }
    let decoded;
    try {
      // Start the shared context before any decode (see audio.js).
      await audioContext().catch(() => {});
      const bytes = await file.arrayBuffer();
      const context = new OfflineAudioContext(1, 1, wavSampleRate(bytes) || 48000);
      decoded = await context.decodeAudioData(bytes);
    } catch {
      showError(`${label} ist keine lesbare Audio- oder Videodatei.`);
      continue;
    }
    if (!decoded.length) {
      showError(`${label} enthält keinen Ton.`);
      continue;
    }
    const channels = [];
    for (let c = 0; c < decoded.numberOfChannels; c++) channels.push(new Float32Array(decoded.getChannelData(c)));
    const name = file.name.replace(/\.[^.]+$/, '') || nextTakeName(state.takes.map((t) => t.name));
    await addTake(name, channels, decoded.sampleRate);
    showToast(`${label} importiert.`, 'ok');
  }
}

// ---------------------------------------------------------------- export

function setBusy(busy) {
  state.busy = busy;
  updateButtons();
}

async function saveCurrent() {
  const take = current();
  if (!take || state.busy) return;
  setBusy(true);
  const progress = $('save-progress');
  progress.hidden = false;
  progress.value = 0;
  try {
    const channels = take.channels;
    const wav = await encodeWavInSlices(channels, take.sampleRate, {
      pause,
      progress: (f) => (progress.value = f * 0.5),
    });
    const b64 = await toBase64(wav, { pause, progress: (f) => (progress.value = 0.5 + f * 0.45) });
    const fileName = wavFileName(take.name);
    const path = await bridge.saveFile(fileName, b64);
    progress.value = 1;
    take.saved = {
      path,
      dur: channels[0].length / take.sampleRate,
      ch: channels.length,
      rate: take.sampleRate,
    };
    renderSaved(take);
    await persist(take);
    showToast(`Gesichert: ${path}`, 'ok');
    bridge
      .notify(APP_NAME, `„${path.split('/').pop()}“ wurde im Ordner „${APP_NAME}“ gesichert.`)
      .catch((error) => showError(failure('Mitteilung', error)));
  } catch (error) {
    showError(failure('Sichern', error));
  } finally {
    progress.hidden = true;
    setBusy(false);
  }
}

async function revealCurrent() {
  const take = current();
  if (!take || !take.saved) return;
  try {
    await bridge.reveal(take.saved.path);
  } catch (error) {
    showError(failure('Im Ordner zeigen', error));
  }
}

async function finalCutCurrent() {
  const take = current();
  if (!take || !take.saved) return;
  const button = $('finalcut');
  button.disabled = true;
  try {
    await bridge.sendToFinalCut({ ...take.saved, name: take.name });
    showToast(`„${take.name}“ wurde an Final Cut Pro übergeben.`, 'ok');
  } catch (error) {
    showError(failure('Übergabe an Final Cut Pro', error));
  } finally {
    updateButtons();
  }
}

// ---------------------------------------------------------------- start

async function loadTakes() {
  try {
    state.store = await openStore();
    const records = await state.store.list();
    state.takes = records.map((record) => ({
      id: record.id,
      name: record.name,
      created: record.created,
      sampleRate: record.sampleRate,
      length: record.length,
      channelCount: record.channelCount,
      saved: record.saved,
      record,
    }));
  } catch (error) {
    showError(`Die gespeicherten Takes sind nicht erreichbar: ${errorText(error)}. Neue Takes bleiben nur bis zum Beenden erhalten.`);
  }
  renderList();
  if (state.takes.length) await select(state.takes[state.takes.length - 1].id);
  else renderEditor();
}

function wire() {
  waveform = new Waveform($('wave'), { onSelect: () => updateButtons() });
  layoutStrip();
  window.addEventListener('resize', layoutStrip);
  $('record').addEventListener('click', toggleRecording);
  installDropTarget((files) => importFiles(files));
  $('file-input').addEventListener('change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await importFiles(files);
  });
  $('play').addEventListener('click', () => play(false));
  $('play-selection').addEventListener('click', () => play(true));
  $('stop').addEventListener('click', stopPlayback);
  $('trim').addEventListener('click', () =>
    applyEdit((t) => trim(t.channels, ...selectionOrAll(t)), 'Auf die Auswahl zugeschnitten.'));
  $('normalize').addEventListener('click', () =>
    applyEdit((t) => {
      if (peak(t.channels) < SILENCE_PEAK) {
        showError('Der Take ist stumm – Normalisieren würde nur Rauschen verstärken.');
        return null;
      }
      return normalize(t.channels);
    }, 'Normalisiert.'));
  $('fade-in').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection ? selectionOrAll(t) : [0, defaultFadeFrames(t.length, t.sampleRate)];
      return fade(t.channels, a, b, 'in');
    }, 'Eingeblendet.'));
  $('fade-out').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection
        ? selectionOrAll(t)
        : [t.length - defaultFadeFrames(t.length, t.sampleRate), t.length];
      return fade(t.channels, a, b, 'out');
    }, 'Ausgeblendet.'));
  $('undo').addEventListener('click', async () => {
    const take = current();
    if (!take || !state.undo || state.undo.id !== take.id) return;
    const { channels } = state.undo;
    state.undo = null;
    stopPlayback();
    setChannels(take, channels);
    await persist(take);
  });
  $('save').addEventListener('click', saveCurrent);
  $('reveal').addEventListener('click', revealCurrent);
  $('finalcut').addEventListener('click', finalCutCurrent);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !$('confirm').hidden) $('confirm-cancel').click();
  });
  window.addEventListener('unhandledrejection', (e) => showError(errorText(e.reason)));
}

wire();
audioContext().catch(() => {}); // started early, see audio.js
// The marker tells anyone watching (window tests too) that stored takes are in.
loadTakes().finally(() => (document.body.dataset.ready = 'true'));
