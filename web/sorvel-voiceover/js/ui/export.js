// Saving the current take as a WAV file and what follows a save. The file is
// rendered from the piece list and encoded in a Worker, slice by slice as the
// save writes it: no whole-take buffer is built.

import * as bridge from '../platform/bridge.js';
import { setBusy } from './busy.js';
import { emit, on } from './events.js';
import { APP_NAME, failure, wavFileName } from './messages.js';
import { $, current, state } from './studio-state.js';
import { persistMeta } from './take-persistence.js';
import { showError, showToast } from './toast.js';
import { EXPORT_FORMATS, EXPORT_RATE, exportDithers, exportFormatById } from '../audio/export-wav.js';
import { sourceFormatOf, takeWavSource } from '../model/take-wav-source.js';
import { takeMeta } from '../model/store.js';

const CHOICE_KEY = 'sorvel.exportChoice';

// The export choice { format: 'pcm16' | 'pcm24' | 'float32', rate: 'take' | '48000' },
// remembered across starts.
export function exportChoice() {
  let stored = null;
  try {
    stored = JSON.parse(localStorage.getItem(CHOICE_KEY) || 'null');
  } catch {
    stored = null;
  }
  const format = stored && EXPORT_FORMATS.some((f) => f.id === stored.format) ? stored.format : 'pcm16';
  const rate = stored && stored.rate === String(EXPORT_RATE) ? stored.rate : 'take';
  return { format, rate };
}

function rememberChoice(choice) {
  try {
    localStorage.setItem(CHOICE_KEY, JSON.stringify(choice));
  } catch {
    // Not remembered; the choice still holds for this session.
  }
}

// The take as a WAV byte source for saveBytes: { size, piece(start, end),
// frames, sampleRate, channelCount, format, dithered }. Rendered in a Worker
// where the page can start one, else here.
export async function exportSource(take, { choice = exportChoice(), worker = true } = {}) {
  const format = exportFormatById(choice.format);
  const rate = choice.rate === 'take' ? null : Number(choice.rate);
  if (worker && typeof Worker === 'function') {
    try {
      return await workerSource(take, format, rate);
    } catch {
      // Rendered on the page instead.
    }
  }
  return takeWavSource({ ...take, store: state.store }, { format, rate });
}

function workerSource(take, format, rate) {
  const worker = new Worker(new URL('../workers/save-wav.js', import.meta.url), { type: 'module' });
  let waiting = null;
  const settle = (fn) => {
    const w = waiting;
    waiting = null;
    if (w) fn(w);
  };
  worker.onmessage = ({ data }) => settle((w) => (data.error ? w.reject(new Error(data.error)) : w.resolve(data)));
  worker.onerror = (e) => settle((w) => w.reject(new Error(e.message || 'Der Hintergrund-Prozess zum Sichern ist ausgefallen.')));
  let turn = Promise.resolve();
  const ask = (message) => {
    const next = turn.then(() => new Promise((resolve, reject) => {
      waiting = { resolve, reject };
      worker.postMessage(message);
    }));
    turn = next.catch(() => {});
    return next;
  };
  return ask({ open: { take: takeMeta(take), format, rate } }).then((info) => ({
    ...info,
    format,
    ownsPieces: true,
    piece: (start, end) => ask({ start, end }).then((m) => m.bytes),
    close: () => worker.terminate(),
  }), (error) => {
    worker.terminate();
    throw error;
  });
}

let noteRequest = 0;

// The line under the choice: what the file will be and whether it gets dither.
export async function renderExportNote() {
  const request = ++noteRequest;
  const take = current();
  const note = $('export-note');
  if (!take) {
    note.textContent = '';
    return;
  }
  const choice = exportChoice();
  if (current() !== take || request !== noteRequest) return;
  const info = { sampleRate: take.sampleRate, format: sourceFormatOf(take, take.pieces) };
  const rate = choice.rate === 'take' ? info.sampleRate : Number(choice.rate);
  const format = exportFormatById(choice.format);
  const dithered = exportDithers(info.format, format, rate !== info.sampleRate);
  const kHzOf = (r) => `${(r / 1000).toLocaleString('de-DE', { maximumFractionDigits: 2 })} kHz`;
  const kHz = kHzOf(rate);
  $('export-rate').options[0].textContent = `wie der Take (${kHzOf(info.sampleRate)})`;
  note.textContent = `${kHz}${rate !== info.sampleRate ? ' (umgerechnet)' : ''} · ${dithered ? 'mit TPDF-Dither, weil Bits wegfallen' : 'ohne Dither'}`;
  note.dataset.dither = String(dithered);
}

export function wireExportChoice() {
  const choice = exportChoice();
  $('export-format').value = choice.format;
  $('export-rate').value = choice.rate;
  const changed = () => {
    rememberChoice({ format: $('export-format').value, rate: $('export-rate').value });
    renderExportNote();
  };
  $('export-format').addEventListener('change', changed);
  $('export-rate').addEventListener('change', changed);
}

function saveBytes(name, blob, onProgress) {
  if (typeof bridge.saveBytes !== 'function') return Promise.reject(new Error('Die Verbindung zur App fehlt.'));
  return bridge.saveBytes(name, blob, onProgress);
}

export async function saveCurrent() {
  const take = current();
  if (!take || state.busy) return;
  setBusy(true);
  const progress = $('save-progress');
  progress.hidden = false;
  progress.value = 0;
  let source = null;
  try {
    source = await exportSource(take);
    const path = await saveBytes(wavFileName(take.name), source, (f) => (progress.value = f));
    progress.value = 1;
    // What the file really holds, for the hand-off: its rate may differ from the take's.
    take.saved = {
      path,
      dur: source.frames / source.sampleRate,
      ch: source.channelCount,
      rate: source.sampleRate,
    };
    emit('saved');
    await persistMeta(take); // the take's audio is not stored again
    showToast(`Gesichert: ${path}`, 'ok');
    bridge
      .notify(APP_NAME, `„${path.split('/').pop()}“ wurde im Ordner „${APP_NAME}“ gesichert.`)
      .catch((error) => showError(failure('Mitteilung', error)));
  } catch (error) {
    showError(failure('Sichern', error));
  } finally {
    if (source && source.close) source.close();
    progress.hidden = true;
    setBusy(false);
  }
}

export async function revealCurrent() {
  const take = current();
  if (!take || !take.saved) return;
  try {
    await bridge.reveal(take.saved.path);
  } catch (error) {
    showError(failure('Im Ordner zeigen', error));
  }
}

export async function finalCutCurrent() {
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
    emit('state');
  }
}

on('take', () => renderExportNote());
