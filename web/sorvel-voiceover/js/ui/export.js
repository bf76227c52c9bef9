// Saving the current take in the chosen delivery format, whole or split at
// its markers, and what follows a save. Nothing builds a whole-take buffer:
// a whole WAV is rendered from the piece list in its save worker as the save
// reads it; every other file (and every part of a split) is rendered and
// encoded in the encoding worker and written as it is made.

import * as bridge from '../platform/bridge.js';
import { processorCount } from '../platform/cores.js';
import { encodeInto } from '../platform/encode-session.js';
import { stretchWavSource, wavWorkerCount } from '../platform/wav-stretch-session.js';
import { setBusy } from './busy.js';
import { emit, on } from './events.js';
import { APP_NAME, failure } from './messages.js';
import { $, current, state } from './studio-state.js';
import { persistMeta } from './take-persistence.js';
import { showError, showToast } from './toast.js';
import { exportDithers } from '../audio/export-wav.js';
import { AUDIOBOOK_CHOICE, checkedChoice, exportFileName, exportPlan, splitExportParts } from '../audio/export-formats.js';
import { LoudnessMeasurement } from '../audio/loudness.js';
import { exportFrames } from '../audio/pcm-slices.js';
import { STRETCH_FRAMES } from '../audio/stretch-join.js';
import { deliveryTags } from '../audio/tags.js';
import { bextChunk, concatBytes, cueChunks } from '../audio/wav-chunks.js';
import { labelledMarkers } from '../model/markers.js';
import { spliceFadeMs } from '../model/splice-fades.js';
import { takeMeta } from '../model/store.js';
import { totalFrames } from '../model/pieces.js';
import { measureTake } from '../model/take-measure.js';
import { piecesKey } from '../model/take-writer.js';
import { renderTake } from '../model/take-reader.js';
import { sourceFormatOf, takeWavSource } from '../model/take-wav-source.js';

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

// The take's shape for the export plan: { sampleRate, channelCount, frames, format }.
function takeInfo(take) {
  return { sampleRate: take.sampleRate, channelCount: take.channelCount, frames: totalFrames(take.pieces), format: sourceFormatOf(take, take.pieces) };
}

// The take as a WAV byte source for saveBytes: { size, piece(start, end),
// frames, sampleRate, channelCount, format, dithered }. Rendered in a Worker
// where the page can start one, else here. `extra`: chunks for its header.
export async function exportSource(take, { choice = exportChoice(), extra = null, worker = true } = {}) {
  const plan = exportPlan(checkedChoice(choice), takeInfo(take));
  if (plan.container !== 'wav') throw new Error('Nur WAV wird so ausgegeben.');
  const format = plan.wav;
  const rate = plan.sampleRate === take.sampleRate ? null : plan.sampleRate;
  if (worker && typeof Worker === 'function') {
    try {
      // A long take without resampling is made in stretches side by side.
      if (!rate && totalFrames(take.pieces) > 2 * STRETCH_FRAMES) {
        const open = { take: { ...takeMeta(take), spliceFade: spliceFadeMs() }, format, rate, extra };
        const count = wavWorkerCount(processorCount());
        return { ...(await stretchWavSource(new URL('../workers/save-wav.js', import.meta.url), open, { count })), format };
      }
      return await workerSource(take, format, rate, extra);
    } catch {
      // Rendered on the page instead.
    }
  }
  return takeWavSource({ ...take, store: state.store }, { format, rate, extra });
}

function workerSource(take, format, rate, extra) {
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
  return ask({ open: { take: { ...takeMeta(take), spliceFade: spliceFadeMs() }, format, rate, extra } }).then((info) => ({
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
  if (!take) {
    note.textContent = '';
    return;
  }
  if (nameFor !== take.id || !$('export-name').value.trim()) {
    $('export-name').value = take.name;
    nameFor = take.id;
  }
  if (current() !== take || request !== noteRequest) return;
  const info = takeInfo(take);
  const plan = exportPlan(exportChoice(), info);
  const described = describePlan(plan, info);
  $('export-rate').options[0].textContent = `wie der Take (${kHzOf(info.sampleRate)})`;
  $('export-bitrate-field').hidden = plan.container !== 'mp3';
  $('export-channels-field').hidden = plan.container !== 'mp3';
  $('export-opus-bitrate-field').hidden = plan.container !== 'opus';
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
  $('export-opus-bitrate').value = choice.opusKbps;
}

export function wireExportChoice() {
  showChoice(exportChoice());
  const changed = () => {
    remember(CHOICE_KEY, checkedChoice({
      format: $('export-format').value, rate: $('export-rate').value,
      kbps: $('export-bitrate').value, channels: $('export-channels').value, opusKbps: $('export-opus-bitrate').value,
    }));
    renderExportNote();
  };
  for (const id of ['export-format', 'export-rate', 'export-bitrate', 'export-channels', 'export-opus-bitrate']) $(id).addEventListener('change', changed);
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

// The loudness of the take's frames [from, to), rendered chunk by chunk.
async function measureRange(take, from, to, progress, signal) {
  const m = new LoudnessMeasurement(take.sampleRate, take.channelCount);
  let done = 0;
  for await (const { channels, frames } of renderTake({ ...take, store: state.store }, { start: from, end: to, signal })) {
    m.push(channels);
    done += frames;
    progress(done / Math.max(1, to - from));
  }
  return m.finish();
}

// The take's markers as { frame, name } at `rate`, within [from, to) of the take.
export function markersFor(take, rate, from = 0, to = totalFrames(take.pieces)) {
  const scale = rate / take.sampleRate;
  return labelledMarkers(take.markers)
    .filter((m) => m.frame >= from && m.frame < to)
    .map((m) => ({ frame: Math.round((m.frame - from) * scale), name: m.name }));
}

function codingHistory(plan, info) {
  const mode = info.channelCount === 1 ? 'mono' : 'stereo';
  const w = (f) => (f.float ? '32F' : String(f.bits));
  return `A=PCM,F=${info.sampleRate},W=${w(info.format)},M=${mode},T=Sorvel Voiceover\r\nA=PCM,F=${plan.sampleRate},W=${w(plan.wav)},M=${mode}\r\n`;
}

let exporting = null; // the AbortController of the export under way
let lastSignal = null; // its signal, still asked after it ended

function saveBytes(name, source, onProgress) {
  if (typeof bridge.saveBytes !== 'function') return Promise.reject(new Error('Die Verbindung zur App fehlt.'));
  return bridge.saveBytes(name, source, onProgress);
}

// Writes one file of the take's frames [from, to) as `fileName`; resolves
// with { path, frames, sampleRate, channelCount }.
async function writeExport(take, plan, { fileName, from, to, title, track, loudness, progress, signal }) {
  const info = takeInfo(take);
  const fields = exportTagFields();
  const tags = deliveryTags({ title, ...fields, track: track ?? fields.track, loudness });
  const extra = plan.container === 'wav'
    ? concatBytes([bextChunk({ description: title, loudness, codingHistory: codingHistory(plan, info) }), cueChunks(markersFor(take, plan.sampleRate, from, to))])
    : null;
  if (plan.container === 'wav' && from === 0 && to === info.frames) {
    const source = await exportSource(take, { choice: { ...exportChoice(), format: plan.format }, extra });
    // "Abbrechen" stops the save at its next read.
    const read = source.piece;
    source.piece = (start, end) => (signal && signal.aborted ? Promise.reject(new DOMException('Abgebrochen', 'AbortError')) : read(start, end));
    try {
      const path = await saveBytes(fileName, source, progress);
      return { path, frames: source.frames, sampleRate: source.sampleRate, channelCount: source.channelCount };
    } finally {
      if (source.close) source.close();
    }
  }
  const frames = exportFrames(to - from, info.sampleRate, plan.sampleRate);
  const settings = {
    codec: plan.container, sampleRate: plan.sampleRate, channelCount: plan.channelCount, frames, tags,
    kbps: plan.kbps, bits: plan.bits ?? plan.wav?.bits, float: Boolean(plan.wav && plan.wav.float), inputRate: info.sampleRate,
    extra, dither: plan.wav ? exportDithers(info.format, plan.wav, plan.sampleRate !== info.sampleRate) : false,
  };
  const sink = await bridge.openByteSink(fileName);
  try {
    await encodeInto(sink, { job: { take: takeMeta(take), from, to, settings }, progress, signal });
    const path = await sink.finish();
    return { path, frames, sampleRate: plan.sampleRate, channelCount: plan.channelCount };
  } catch (error) {
    await sink.abort();
    throw error;
  }
}

// Runs `work(progress, signal)` with the progress bar and "Abbrechen" shown.
async function underProgress(work) {
  setBusy(true);
  lastSignal = null;
  const progress = $('save-progress');
  progress.hidden = false;
  progress.value = 0;
  exporting = new AbortController();
  lastSignal = exporting.signal;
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

// A save stopped by "Abbrechen" (saveBytes reports a failed read in its own words).
const cancelled = (error, signal) => (error && error.name === 'AbortError') || Boolean(signal && signal.aborted);

// The loudness the take keeps, when it belongs to its pieces as they are and
// holds everything a file's loudness fields need.
function keptLoudness(take) {
  const m = take.loudness;
  if (!m || m.key !== piecesKey(take.pieces) || (take.pieces.length > 1 && m.fade !== spliceFadeMs())) return null;
  return ['integrated', 'range', 'truePeak', 'momentaryMax', 'shortTermMax'].every((k) => typeof m[k] === 'number') ? m : null;
}

export async function saveCurrent() {
  const take = current();
  if (!take || state.busy) return;
  try {
    await underProgress(async (progress, signal) => {
      const info = takeInfo(take);
      const plan = exportPlan(exportChoice(), info);
      // The file carries the take's loudness as the studio measures it (a
      // limited take's kept measurement: measuring its ramps again reads it all).
      const loudness = keptLoudness(take) || (await measureTake(state.store, take));
      const name = $('export-name').value.trim() || take.name;
      const saved = await writeExport(take, plan, {
        fileName: exportFileName(name, plan), from: 0, to: info.frames, title: name, loudness, progress, signal,
      });
      progress(1);
      // What the file really holds, for the hand-off: its rate may differ from the take's.
      take.saved = { path: saved.path, dur: saved.frames / saved.sampleRate, ch: saved.channelCount, rate: saved.sampleRate };
      emit('saved');
      await persistMeta(take); // the take's audio is not stored again
      showToast(`Gesichert: ${saved.path}`, 'ok');
      // The desktop's notification only repeats what the window has just said:
      // a desktop without a notification service is no fault of the save.
      bridge
        .notify(APP_NAME, `„${saved.path.split('/').pop()}“ wurde im Ordner „${APP_NAME}“ gesichert.`)
        .catch((error) => console.info(failure('Mitteilung', error)));
    });
  } catch (error) {
    if (cancelled(error, lastSignal)) showToast('Sichern abgebrochen – keine Datei angelegt.');
    else showError(failure('Sichern', error));
  }
}

// "An Marken teilen": one file per stretch between markers, the first named
// like the export, each further one after the marker it starts at (by its
// name, see splitExportParts).
export async function saveSplit() {
  const take = current();
  if (!take || state.busy || !(take.markers && take.markers.length)) return;
  const written = [];
  try {
    await underProgress(async (progress, signal) => {
      const info = takeInfo(take);
      const plan = exportPlan(exportChoice(), info);
      const name = $('export-name').value.trim() || take.name;
      const parts = splitExportParts(name, labelledMarkers(take.markers), info.frames);
      for (const [i, p] of parts.entries()) {
        // Each file carries its own stretch's loudness, measured first.
        const at = (a, b) => (f) => progress((i + a + (b - a) * f) / parts.length);
        const loudness = await measureRange(take, p.from, p.to, at(0, 0.2), signal);
        written.push(await writeExport(take, plan, {
          fileName: exportFileName(p.title, plan), from: p.from, to: p.to, title: p.title, track: String(i + 1),
          loudness, progress: at(0.2, 1), signal,
        }));
      }
    });
    showToast(`${written.length} Dateien gesichert: ${written.map((w) => w.path.split('/').pop()).join(', ')}`, 'ok');
  } catch (error) {
    const kept = written.length ? ` ${written.length} Teile wurden schon gesichert.` : '';
    if (cancelled(error, lastSignal)) showToast(`Teilen abgebrochen.${kept}`);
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
    emit('state');
  }
}

on('take', () => renderExportNote());
