// Saving the current take as a WAV file and what follows a save.

import * as bridge from './bridge.js';
import { renderSaved, setBusy, updateButtons } from './editor.js';
import { APP_NAME, failure, wavFileName } from './messages.js';
import { $, current, pause, state } from './studio-state.js';
import { persistMeta } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { PCM16, readWavInfo, roundToBits, transcodeWav } from './wav.js';

// The format written on save. Kept at 16-bit PCM for now.
export function exportFormat() {
  return PCM16;
}

// Where bits are reduced (float or 24-bit takes saved as 16 bits): plain
// rounding for now; a dithering reducer with roundToBits' signature goes here.
export const reduceBits = roundToBits;

// The take's stored WAV in the export format, as a Blob: transcoded slice by
// slice, or the stored data itself where the formats agree.
export async function exportBlob(take, { progress, signal } = {}) {
  const info = await readWavInfo(take.audio);
  if (!info || !info.supported) throw new Error('Die gespeicherten Audiodaten des Takes sind beschädigt.');
  return transcodeWav(take.audio, info, exportFormat(take), { reduce: reduceBits, pause, progress, signal });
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
    const path = await saveBytes(wavFileName(take.name), wav, (f) => (progress.value = 0.3 + f * 0.7));
    progress.value = 1;
    take.saved = {
      path,
      dur: take.length / take.sampleRate,
      ch: take.channelCount,
      rate: take.sampleRate,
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
