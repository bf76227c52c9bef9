// Turning audio and video files into takes.
//
// A WAV file is read slice by slice from the File: its header first, then
// frames only to compute the waveform peaks; the take stores the file's own
// data bytes, so rate and bit depth stay as they were. Other formats go
// through the engine's decodeAudioData, which needs the whole file in memory
// plus the decoded float samples at the decoding context's rate (the rate is
// read from the file's own header where it can be, see sniff-format.js). A
// lossless FLAC keeps its bit depth too: its decoded samples are stored at
// that depth when they all fall on its steps.

import { audioContext } from '../platform/audio.js';
import { errorText, nextTakeName } from './messages.js';
import { $, pause, state } from './studio-state.js';
import { audioFromChannels, audioFromWavFile } from '../model/take-audio.js';
import { addTake } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { readWavInfo } from '../audio/wav.js';
import { sniffFormat } from '../audio/sniff-format.js';

const queue = [];
let running = null;
let controller = null;

// Imports each file as a take; problems are shown per file and never stop the
// rest. Files handed in while an import runs join it. Resolves when done.
export function importFiles(files) {
  queue.push(...files);
  if (!running) running = run().finally(() => (running = null));
  return running;
}

export function cancelImport() {
  if (controller) controller.abort();
}

function aborted() {
  return new DOMException('Import abgebrochen', 'AbortError');
}

async function run() {
  controller = new AbortController();
  const { signal } = controller;
  showProgress(true);
  let done = 0;
  try {
    while (queue.length) {
      let file = queue.shift();
      const total = done + 1 + queue.length;
      const label = `„${file.name}“ (${done + 1} von ${total})`;
      done++;
      // A dropped file is read from the window first; the bar shows how far.
      if (typeof file.read === 'function') {
        setProgress(`Lese ${label}`, 0);
        try {
          file = await file.read(signal, (f) => setProgress(null, f));
        } catch (error) {
          if (signal.aborted) break;
          showError(`„${file.name}“ konnte nicht übernommen werden: ${errorText(error)}`);
          continue;
        }
      }
      setProgress(`Importiere ${label}`, 0);
      await importOne(file, signal);
      if (signal.aborted) break;
    }
  } finally {
    if (signal.aborted) {
      const skipped = queue.splice(0).length;
      showToast(skipped ? `Import abgebrochen; ${skipped} weitere Datei(en) nicht importiert.` : 'Import abgebrochen.');
    }
    controller = null;
    showProgress(false);
  }
}

async function importOne(file, signal) {
  const label = `„${file.name}“`;
  if (!file.size) {
    showError(`${label} ist leer.`);
    return;
  }
  let audio;
  try {
    const info = await readWavInfo(file).catch(() => null);
    if (info && info.supported) {
      if (!info.frames) {
        showError(`${label} enthält keinen Ton.`);
        return;
      }
      audio = await audioFromWavFile(file, info, { signal, pause, progress: (f) => setProgress(null, f) });
    } else {
      audio = await decodeWithEngine(file, signal);
      if (!audio) {
        showError(`${label} enthält keinen Ton.`);
        return;
      }
    }
  } catch (error) {
    if (signal.aborted) return;
    if (error && error.readable === false) showError(`${label} ist keine lesbare Audio- oder Videodatei.`);
    else showError(`${label} ließ sich nicht importieren: ${errorText(error)}`);
    return;
  }
  if (signal.aborted) return;
  const name = file.name.replace(/\.[^.]+$/, '') || nextTakeName(state.takes.map((t) => t.name));
  await addTake(name, audio);
  showToast(`${label} importiert.`, 'ok');
}

async function decodeWithEngine(file, signal) {
  setProgress(null, null);
  let decoded;
  let declared = null;
  try {
    // Start the shared context before any decode (see audio.js).
    await audioContext().catch(() => {});
    const bytes = await file.arrayBuffer();
    if (signal.aborted) throw aborted();
    // decodeAudioData resamples to its context's rate: use the file's own.
    declared = sniffFormat(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 1 << 20)));
    const context = new OfflineAudioContext(1, 1, declared ? declared.sampleRate : 48000);
    decoded = await context.decodeAudioData(bytes);
  } catch (error) {
    if (signal.aborted) throw aborted();
    const unreadable = new Error(errorText(error));
    unreadable.readable = false;
    throw unreadable;
  }
  if (signal.aborted) throw aborted();
  if (!decoded.length) return null;
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; c++) channels.push(decoded.getChannelData(c));
  const bits = declared ? declared.bits : null;
  const format = bits === 16 || bits === 24 ? { bits, float: false } : null;
  return audioFromChannels(channels, decoded.sampleRate, { format, pause, signal, progress: (f) => setProgress(null, f) });
}

function showProgress(shown) {
  $('import-progress').hidden = !shown;
}

// `fraction` null shows the bar as busy without a known end.
function setProgress(text, fraction) {
  if (text !== null) $('import-label').textContent = text;
  const bar = $('import-bar');
  if (fraction === null) bar.removeAttribute('value');
  else bar.value = fraction;
}
