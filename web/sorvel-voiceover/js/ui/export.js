// Saving the current take in the chosen delivery format, whole or split at
// its markers, and what follows a save.

import * as bridge from '../platform/bridge.js';
import { encodeInto } from '../platform/encode-session.js';
import { renderSaved, setBusy, updateButtons } from './editor.js';
import { APP_NAME, failure } from './messages.js';
import { $, current, pause, state } from './studio-state.js';
import { persistMeta } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { exportDithers, exportWav } from '../audio/export-wav.js';
import { AUDIOBOOK_CHOICE, checkedChoice, exportFileName, exportPlan } from '../audio/export-formats.js';
import { exportFrames, pcmSlices } from '../audio/pcm-slices.js';
import { deliveryTags } from '../audio/tags.js';
import { bextChunk, concatBytes, cueChunks } from '../audio/wav-chunks.js';
import { LoudnessMeasurement } from '../audio/loudness.js';
import { readWavInfo, wavSlices } from '../audio/wav.js';

const CHOICE_KEY = 'sorvel.exportChoice';
const TAGS_KEY = 'sorvel.exportTags';

// The export choice (see audio/export-formats.js), remembered across starts.
export function exportChoice() {
  try {
    return checkedChoice(JSON.parse(localStorage.getItem(CHOICE_KEY) || 'null'));
  } catch {
    return checkedChoice(null);
  }
}

function remember(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Not remembered; the choice still holds for this session.
  }
}

// Artist, album and track number for the tags, remembered across starts.
function exportTagFields() {
  let stored = null;
  try {
    stored = JSON.parse(localStorage.getItem(TAGS_KEY) || 'null');
  } catch {
    stored = null;
  }
  const text = (v) => (typeof v === 'string' ? v.slice(0, 200) : '');
  return { artist: text(stored && stored.artist), album: text(stored && stored.album), track: text(stored && stored.track) };
}

async function storedInfo(take) {
  const info = await readWavInfo(take.audio);
  if (!info || !info.supported) throw new Error('Die gespeicherten Audiodaten des Takes sind beschädigt.');
  return info;
}

// The take's stored WAV in the chosen WAV format:
// { blob, sampleRate, channelCount, frames, format, dithered }. `extra`: chunks for its header.
export async function exportBlob(take, { choice = exportChoice(), extra = null, progress, signal } = {}) {
  const info = await storedInfo(take);
  const plan = exportPlan(checkedChoice(choice), info);
  if (plan.container !== 'wav') throw new Error('Nur WAV wird so ausgegeben.');
  const rate = plan.sampleRate === info.sampleRate ? null : plan.sampleRate;
  return exportWav(take.audio, info, { format: plan.wav, rate, pause, progress, signal, extra });
}

const kHzOf = (r) => `${(r / 1000).toLocaleString('de-DE', { maximumFractionDigits: 2 })} kHz`;

// What the file will be: rate, and dither or bit rate.
function describePlan(plan, info) {
  const rate = `${kHzOf(plan.sampleRate)}${plan.sampleRate !== info.sampleRate ? ' (umgerechnet)' : ''}`;
  if (plan.container === 'wav') {
    const dithered = exportDithers(info.format, plan.wav, plan.sampleRate !== info.sampleRate);
    return { text: `${rate} · ${dithered ? 'mit TPDF-Dither, weil Bits wegfallen' : 'ohne Dither'}`, dithered };
  }
  const channels = plan.channelCount === 1 ? 'Mono' : 'Stereo';
  if (plan.container === 'flac') {
    const dithered = plan.bits === 16 && exportDithers(info.format, { bits: 16, float: false }, plan.sampleRate !== info.sampleRate);
    return { text: `${rate} · ${plan.bits} Bit · ${dithered ? 'mit TPDF-Dither' : 'verlustfrei'}`, dithered };
  }
  const mode = plan.container === 'mp3' ? 'konstante Bitrate' : 'Ogg Opus';
  return { text: `${rate} · ${channels} · ${plan.kbps} kbit/s · ${mode}`, dithered: false };
}

let noteRequest = 0;
let nameFor = null; // the take whose name the name field shows

// The line under the choice, the fields that belong to the format, and the
// export name (the take's, until it is edited).
export async function renderExportNote() {
  const request = ++noteRequest;
  const take = current();
  const note = $('export-note');
  if (!take || !take.audio) {
    note.textContent = '';
    return;
  }
  if (nameFor !== take.id || !$('export-name').value.trim()) {
    $('export-name').value = take.name;
    nameFor = take.id;
  }
  const choice = exportChoice();
  const info = await storedInfo(take).catch(() => null);
  if (!info || current() !== take || request !== noteRequest) return;
  const plan = exportPlan(choice, info);
  const described = describePlan(plan, info);
  $('export-rate').options[0].textContent = `wie der Take (${kHzOf(info.sampleRate)})`;
  $('export-bitrate-field').hidden = plan.container !== 'mp3';
  $('export-channels-field').hidden = plan.container !== 'mp3';
  $('export-rate').disabled = plan.container === 'opus';
  $('save').textContent = `Als ${plan.label} sichern`;
  note.textContent = described.text;
  note.dataset.dither = String(described.dithered);
}

function showChoice(choice) {
  $('export-format').value = choice.format;
  $('export-rate').value = choice.rate;
  $('export-bitrate').value = choice.kbps;
  $('export-channels').value = choice.channels;
}

export function wireExportChoice() {
  showChoice(exportChoice());
  const changed = () => {
    remember(CHOICE_KEY, checkedChoice({
      format: $('export-format').value, rate: $('export-rate').value,
      kbps: $('export-bitrate').value, channels: $('export-channels').value,
    }));
    renderExportNote();
  };
  for (const id of ['export-format', 'export-rate', 'export-bitrate', 'export-channels']) $(id).addEventListener('change', changed);
  $('export-audiobook').addEventListener('click', () => {
    showChoice(AUDIOBOOK_CHOICE);
    changed();
  });
  const tags = exportTagFields();
  for (const key of ['artist', 'album', 'track']) {
    const input = $(`export-${key}`);
    input.value = tags[key];
    input.addEventListener('change', () => remember(TAGS_KEY, { ...exportTagFields(), [key]: input.value.trim() }));
  }
  $('save-cancel').addEventListener('click', () => exporting && exporting.abort());
  $('save-split').addEventListener('click', saveSplit);
}

// The take's loudness with the maxima the delivered files carry; measured
// now (slice by slice) when the stored measurement lacks them.
async function fullLoudness(take, info, progress, signal) {
  const kept = take.loudness;
  if (kept && kept.audioId === take.audioId && 'momentaryMax' in kept) return kept;
  const m = await measureRange(take, info, 0, info.frames, progress, signal);
  if (current() === take) take.loudness = { audioId: take.audioId, ...m };
  return m;
}

// The loudness of the take's frames [from, to), read slice by slice.
async function measureRange(take, info, from, to, progress, signal) {
  const m = new LoudnessMeasurement(info.sampleRate, info.channelCount);
  for await (const { to: at, channels } of wavSlices(take.audio, info, { from, to, signal })) {
    m.push(channels);
    progress((at - from) / (to - from));
    await pause();
  }
  return m.finish();
}

// The take's markers as { frame, name } at `rate`, within [from, to) of the take.
export function markersFor(take, rate, from = 0, to = take.length) {
  const scale = rate / take.sampleRate;
  return (take.markers || [])
    .map((frame, i) => ({ frame, name: `Marke ${i + 1}` }))
    .filter((m) => m.frame >= from && m.frame < to)
    .map((m) => ({ frame: Math.round((m.frame - from) * scale), name: m.name }));
}

function codingHistory(plan, info) {
  const mode = info.channelCount === 1 ? 'mono' : 'stereo';
  const w = (f) => (f.float ? '32F' : String(f.bits));
  return `A=PCM,F=${info.sampleRate},W=${w(info.format)},M=${mode},T=Sorvel Voiceover\r\nA=PCM,F=${plan.sampleRate},W=${w(plan.wav)},M=${mode}\r\n`;
}

let exporting = null; // the AbortController of the export under way

// Writes one file of the take's frames [from, to) as `fileName`; resolves
// with { path, frames, sampleRate, channelCount }.
async function writeExport(take, info, plan, { fileName, from, to, title, track, loudness, progress, signal }) {
  const tags = deliveryTags({ title, ...exportTagFields(), track: track ?? exportTagFields().track, loudness });
  if (plan.container === 'wav' && from === 0 && to === info.frames) {
    const extra = concatBytes([
      bextChunk({ description: title, loudness, codingHistory: codingHistory(plan, info) }),
      cueChunks(markersFor(take, plan.sampleRate)),
    ]);
    const wav = await exportBlob(take, { choice: { ...exportChoice(), format: plan.format }, extra, progress: (f) => progress(f * 0.3), signal });
    const path = await saveBytes(fileName, wav.blob, (f) => progress(0.3 + f * 0.7));
    return { path, frames: wav.frames, sampleRate: wav.sampleRate, channelCount: wav.channelCount };
  }
  const frames = exportFrames(to - from, info.sampleRate, plan.sampleRate);
  const settings = {
    codec: plan.container, sampleRate: plan.sampleRate, channelCount: plan.channelCount, frames, tags,
    kbps: plan.kbps, bits: plan.bits ?? plan.wav?.bits, float: Boolean(plan.wav && plan.wav.float), inputRate: info.sampleRate,
  };
  if (plan.container === 'wav') {
    settings.extra = concatBytes([bextChunk({ description: title, loudness, codingHistory: codingHistory(plan, info) }), cueChunks(markersFor(take, plan.sampleRate, from, to))]);
    settings.dither = exportDithers(info.format, plan.wav, plan.sampleRate !== info.sampleRate);
  }
  const slices = pcmSlices(take.audio, info, { from, to, rate: plan.sampleRate, channelCount: plan.channelCount, signal });
  const sink = await bridge.openByteSink(fileName);
  try {
    await encodeInto(sink, { settings, slices, progress, signal });
    const path = await sink.finish();
    return { path, frames, sampleRate: plan.sampleRate, channelCount: plan.channelCount };
  } catch (error) {
    await sink.abort();
    throw error;
  }
}

function saveBytes(name, blob, onProgress) {
  if (typeof bridge.saveBytes !== 'function') return Promise.reject(new Error('Die Verbindung zur App fehlt.'));
  return bridge.saveBytes(name, blob, onProgress);
}

// Runs `work(progress, signal)` with the progress bar and "Abbrechen" shown.
async function underProgress(work) {
  setBusy(true);
  const progress = $('save-progress');
  progress.hidden = false;
  progress.value = 0;
  exporting = new AbortController();
  $('save-cancel').hidden = false;
  try {
    return await work((f) => (progress.value = f), exporting.signal);
  } finally {
    exporting = null;
    $('save-cancel').hidden = true;
    progress.hidden = true;
    setBusy(false);
  }
}

const cancelled = (error) => error && error.name === 'AbortError';

export async function saveCurrent() {
  const take = current();
  if (!take || state.busy) return;
  try {
    await underProgress(async (progress, signal) => {
      const info = await storedInfo(take);
      const plan = exportPlan(exportChoice(), info);
      const loudness = await fullLoudness(take, info, (f) => progress(f * 0.2), signal);
      const name = $('export-name').value.trim() || take.name;
      const saved = await writeExport(take, info, plan, {
        fileName: exportFileName(name, plan), from: 0, to: info.frames, title: name, loudness,
        progress: (f) => progress(0.2 + f * 0.8), signal,
      });
      progress(1);
      // What the file really holds, for the hand-off: its rate may differ from the take's.
      take.saved = { path: saved.path, dur: saved.frames / saved.sampleRate, ch: saved.channelCount, rate: saved.sampleRate };
      renderSaved(take);
      await persistMeta(take); // the take's audio is not stored again
      showToast(`Gesichert: ${saved.path}`, 'ok');
      bridge
        .notify(APP_NAME, `„${saved.path.split('/').pop()}“ wurde im Ordner „${APP_NAME}“ gesichert.`)
        .catch((error) => showError(failure('Mitteilung', error)));
    });
  } catch (error) {
    if (cancelled(error)) showToast('Sichern abgebrochen – keine Datei angelegt.');
    else showError(failure('Sichern', error));
  }
}

// "An Marken teilen": one file per stretch between markers, the first named
// like the export, each further one after the marker it starts at.
export async function saveSplit() {
  const take = current();
  if (!take || state.busy || !(take.markers && take.markers.length)) return;
  const written = [];
  try {
    await underProgress(async (progress, signal) => {
      const info = await storedInfo(take);
      const plan = exportPlan(exportChoice(), info);
      const name = $('export-name').value.trim() || take.name;
      const cuts = [...new Set(take.markers)].filter((m) => m > 0 && m < info.frames).sort((a, b) => a - b);
      const bounds = [0, ...cuts, info.frames];
      const parts = bounds.slice(0, -1).map((from, i) => ({ from, to: bounds[i + 1], title: i ? `${name} – Marke ${take.markers.indexOf(from) + 1}` : name }));
      for (const [i, p] of parts.entries()) {
        // Each file carries its own stretch's loudness, measured first.
        const at = (a, b) => (f) => progress((i + a + (b - a) * f) / parts.length);
        const loudness = await measureRange(take, info, p.from, p.to, at(0, 0.2), signal);
        written.push(await writeExport(take, info, plan, {
          fileName: exportFileName(p.title, plan), from: p.from, to: p.to, title: p.title, track: String(i + 1),
          loudness, progress: at(0.2, 1), signal,
        }));
      }
    });
    showToast(`${written.length} Dateien gesichert: ${written.map((w) => w.path.split('/').pop()).join(', ')}`, 'ok');
  } catch (error) {
    const kept = written.length ? ` ${written.length} Teile wurden schon gesichert.` : '';
    if (cancelled(error)) showToast(`Teilen abgebrochen.${kept}`);
    else showError(`${failure('An Marken teilen', error)}${kept}`);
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
