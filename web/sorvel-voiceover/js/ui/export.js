// Saving the current take as a WAV file and what follows a save.

import * as bridge from '../platform/bridge.js';
import { renderSaved, setBusy, updateButtons } from './editor.js';
import { APP_NAME, failure, wavFileName } from './messages.js';
import { $, current, pause, state } from './studio-state.js';
import { persistMeta } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { EXPORT_FORMATS, EXPORT_RATE, exportDithers, exportFormatById, exportWav } from '../audio/export-wav.js';
import { readWavInfo } from '../audio/wav.js';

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

async function storedInfo(take) {
  const info = await readWavInfo(take.audio);
  if (!info || !info.supported) throw new Error('Die gespeicherten Audiodaten des Takes sind beschädigt.');
  return info;
}

// The take's stored WAV in the chosen export format:
// { blob, sampleRate, channelCount, frames, format, dithered }.
export async function exportBlob(take, { choice = exportChoice(), progress, signal } = {}) {
  const info = await storedInfo(take);
  const rate = choice.rate === 'take' ? null : Number(choice.rate);
  return exportWav(take.audio, info, { format: exportFormatById(choice.format), rate, pause, progress, signal });
}

let noteRequest = 0;

// The line under the choice: what the file will be and whether it gets dither.
export async function renderExportNote() {
  const request = ++noteRequest;
  const take = current();
  const note = $('export-note');
  if (!take || !take.audio) {
    note.textContent = '';
    return;
  }
  const choice = exportChoice();
  const info = await storedInfo(take).catch(() => null);
  if (!info || current() !== take || request !== noteRequest) return;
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
  try {
    const wav = await exportBlob(take, { progress: (f) => (progress.value = f * 0.3) });
    const path = await saveBytes(wavFileName(take.name), wav.blob, (f) => (progress.value = 0.3 + f * 0.7));
    progress.value = 1;
    // What the file really holds, for the hand-off: its rate may differ from the take's.
    take.saved = {
      path,
      dur: wav.frames / wav.sampleRate,
      ch: wav.channelCount,
      rate: wav.sampleRate,
    };
    renderSaved(take);
    await persistMeta(take); // the take's audio is not stored again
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
    updateButtons();
  }
}
