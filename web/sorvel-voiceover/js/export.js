// Saving the current take as a WAV file and what follows a save.

import * as bridge from './bridge.js';
import { toBase64 } from './base64.js';
import { renderSaved, setBusy, updateButtons } from './editor.js';
import { APP_NAME, failure, wavFileName } from './messages.js';
import { $, current, pause, state } from './studio-state.js';
import { persist } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { encodeWavInSlices } from './wav.js';

export async function saveCurrent() {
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
