// The editor pane: the current take's details, its buttons and the edits.
//
// Every change to a take's audio goes through its undo history (history.js):
// region edits bring their splices, whole-take edits (normalize, fades, trim)
// become the smallest splice between before and after. The new audio is then
// stored as the take's only version; older states live in the history.
// The loudness match is such a whole-take edit too.

import { defaultFadeFrames, fade, normalize, peak, SILENCE_PEAK, trim } from '../audio/dsp.js';
import {
  copyRange, cutRange, deleteRange, EditError, paste, silenceRange, spliceBetween, splitAt, splitPoints,
} from '../audio/edits.js';
import { renderAudiobookCheck } from './audiobook-panel.js';
import { renderExportNote } from './export.js';
import { Histories } from '../model/history.js';
import { describeFormat, errorText, failure, formatTime as formatLength } from './messages.js';
import { prepareAudio, stopPlayback } from './playback.js';
import { $, current, newId, pause, state } from './studio-state.js';
import { audioFromChannels } from '../model/take-audio.js';
import { cachedLoudness, renderLoudness, setMeasuredLoudness } from './take-loudness.js';
import { sameNameHints } from '../model/takelabels.js';
import { commitAudio, ensureChannels, newTake, renderList } from './takes-list.js';
import { formatTime, markersAfterSplice } from './timeline.js';
import { showError, showToast } from './toast.js';

state.histories = new Histories();
state.clipboard = null; // { channels, sampleRate }

export const historyOf = (take) => state.histories.of(take.id);

// The state a saved file holds, per `saved` object: a history state id, or
// -1 when the file belongs to audio that is no longer in any state here.
const savedStates = new WeakMap();

function savedState(take) {
  if (!take.saved) return null;
  if (!savedStates.has(take.saved)) savedStates.set(take.saved, take.saved.stale ? -1 : historyOf(take).stateId);
  return savedStates.get(take.saved);
}

// Whether the saved file still holds what the take holds now; kept with the
// take so it survives a restart (where the history starts empty).
function noteSavedState(take) {
  if (!take.saved) return;
  const state = savedState(take);
  take.saved.stale = state !== historyOf(take).stateId;
}

let shownTake = null;

export function renderEditor() {
  const take = current();
  $('editor').hidden = !take;
  $('editor-empty').hidden = Boolean(take);
  prepareAudio(take ? take.audio : null);
  if (!take) {
    shownTake = null;
    return;
  }
  $('take-title').textContent = take.name;
  const hint = sameNameHints(state.takes).get(take.id);
  $('take-hint').textContent = hint ? `(${hint})` : '';
  $('take-meta').textContent = `${formatLength(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount, take.format)}`;
  const waveform = state.waveform;
  if (waveform.peaks !== take.peaks) {
    const same = shownTake === take.id;
    if (same) waveform.markers = take.markers || [];
    waveform.setTake(take.peaks, take.sampleRate, { keep: same });
    if (!same) waveform.setMarkers(take.markers || []);
  }
  shownTake = take.id;
  renderSaved(take);
  renderLoudness();
  renderExportNote();
  renderAudiobookCheck();
  updateButtons();
}

export function renderSaved(take) {
  $('saved').hidden = !take.saved;
  $('saved-path').textContent = take.saved ? take.saved.path : '';
  const earlier = take.saved && savedState(take) !== historyOf(take).stateId;
  $('saved-earlier').hidden = !earlier;
}

function describeSelection(selection) {
  const take = current();
  if (!take) return '';
  const t = (frame) => formatTime(frame / take.sampleRate);
  const cursor = `Cursor ${t(state.waveform.cursor)}`;
  if (!selection) return `${cursor} · Keine Auswahl – ziehe über die Wellenform, um einen Bereich zu wählen.`;
  return `Auswahl ${t(selection.start)} – ${t(selection.end)} (${t(selection.end - selection.start)})`;
}

export function updateButtons() {
  const take = current();
  const waveform = state.waveform;
  const hasSelection = Boolean(waveform && waveform.selection);
  // A punch-in records into the take: no other edit may move its audio meanwhile.
  const punching = Boolean(state.recorder && state.recorder.punchIn);
  const idle = !state.busy && !punching;
  $('selection-info').textContent = describeSelection(waveform && waveform.selection);
  $('play').disabled = !take;
  $('play-selection').disabled = !take || !hasSelection;
  $('stop').disabled = !state.player;
  for (const id of ['trim', 'delete', 'cut', 'copy', 'silence']) $(id).disabled = !take || !hasSelection || !idle;
  $('paste').disabled = !take || !idle || !state.clipboard;
  $('punch-in').disabled = !take || !hasSelection || !idle || Boolean(state.recorder);
  for (const id of ['normalize', 'loudness-match', 'loudness-apply', 'audiobook-prepare', 'fade-in', 'fade-out', 'save', 'split']) $(id).disabled = !take || !idle;
  const history = take ? historyOf(take) : null;
  $('undo').disabled = !history || !idle || !history.canUndo;
  $('redo').disabled = !history || !idle || !history.canRedo;
  $('undo').title = history && history.canUndo ? `Widerrufen: ${history.undoLabel}` : 'Widerrufen';
  $('redo').title = history && history.canRedo ? `Wiederholen: ${history.redoLabel}` : 'Wiederholen';
  for (const id of ['reveal', 'finalcut']) $(id).disabled = !take || !take.saved || !idle;
  $('save-split').disabled = !take || !idle || !(take.markers && take.markers.length);
  for (const id of ['zoom-in', 'zoom-out', 'zoom-fit']) $(id).disabled = !take;
}

// A button that gets disabled while busy loses the focus; it gets it back
// afterwards (or the waveform does), so Tab goes on from where it was.
let focusWhileBusy = null;

export function setBusy(busy) {
  if (busy) focusWhileBusy = document.activeElement;
  state.busy = busy;
  updateButtons();
  if (busy) return;
  const lost = !document.activeElement || document.activeElement === document.body;
  const back = focusWhileBusy;
  focusWhileBusy = null;
  if (!lost) return;
  if (back && back.isConnected && !back.disabled && !back.closest('[hidden]')) back.focus();
  else if (!$('editor').hidden) $('wave').focus();
}

// Stores `channels` as the take's audio (one version; the history holds the
// rest) and shows it. `loudness` is the new audio's measurement where it is
// known already, so it is not measured again.
async function storeChannels(take, channels, loudness = null) {
  const audio = await audioFromChannels(channels, take.sampleRate, { format: take.format, pause });
  const drop = [take.audioId, take.previousAudioId];
  Object.assign(take, {
    previousAudioId: null,
    audioId: newId(),
    length: audio.length,
    channelCount: audio.channelCount,
    audio: audio.wav,
    peaks: audio.peaks,
    channels,
  });
  if (loudness) setMeasuredLoudness(take, loudness);
  noteSavedState(take);
  renderList();
  renderEditor();
  await commitAudio(take, audio, drop);
}

// edit(take), possibly async, returns null (nothing to do), plain channels (a
// whole-take edit) or { channels, splices?, selection?, cursor?, loudness? }:
// splices from edits.js (else the smallest splice is found), loudness where
// the edit measured its result.
export async function applyEdit(edit, label, note) {
  const take = current();
  if (!take || state.busy) return;
  stopPlayback();
  setBusy(true);
  try {
    try {
      await ensureChannels(take);
    } catch (error) {
      showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
      return;
    }
    const before = take.channels;
    let result;
    try {
      result = await edit(take);
    } catch (error) {
      if (error instanceof EditError) {
        showError(error.message);
        return;
      }
      throw error;
    }
    if (!result) return;
    const plain = Array.isArray(result);
    const after = plain ? result : result.channels;
    if (!after[0].length) {
      showError('Die Auswahl ist leer – nichts geändert.');
      return;
    }
    const splices = plain || !result.splices ? [spliceBetween(before, after)] : result.splices;
    const markersBefore = take.markers || [];
    let markers = markersBefore;
    for (const s of splices) markers = markersAfterSplice(markers, s.at, s.removed[0]?.length || 0, s.inserted[0]?.length || 0);
    const entry = historyOf(take).push({
      label,
      splices,
      markersBefore,
      markersAfter: markers,
      loudnessBefore: cachedLoudness(take),
      loudnessAfter: (!plain && result.loudness) || null,
    });
    const view = { selection: result.selection ?? null, cursor: result.cursor ?? state.waveform.cursor };
    entry.viewBefore = { selection: state.waveform.selection, cursor: state.waveform.cursor };
    entry.viewAfter = view;
    take.markers = markers;
    await storeChannels(take, after, entry.loudnessAfter);
    restoreView(view);
    if (note) showToast(note);
  } catch (error) {
    showError(failure('Bearbeiten', error));
  } finally {
    setBusy(false);
  }
}

function restoreView(view) {
  const waveform = state.waveform;
  waveform.setMarkers(current()?.markers || []);
  const length = waveform.length;
  const selection = view.selection && view.selection.end <= length && view.selection.end > view.selection.start
    ? view.selection
    : null;
  waveform.setCursor(Math.min(view.cursor ?? 0, length), { keepSelection: false });
  if (selection) waveform.setSelection(selection);
  updateButtons();
}

export function selectionOrAll(take) {
  const s = state.waveform.selection;
  return s ? [s.start, s.end] : [0, take.length];
}

// Undo (back) or redo (forward) of the current take's last edit.
export async function stepHistory(back) {
  const take = current();
  if (!take || state.busy) return;
  const history = historyOf(take);
  if (back ? !history.canUndo : !history.canRedo) return;
  stopPlayback();
  setBusy(true);
  try {
    await ensureChannels(take);
    const label = back ? history.undoLabel : history.redoLabel;
    const step = back ? history.undo(take.channels) : history.redo(take.channels);
    if (!step) return;
    const { channels, entry } = step;
    if (entry.parts) await (back ? removeParts(entry) : addParts(take, entry));
    take.markers = (back ? entry.markersBefore : entry.markersAfter) || take.markers;
    // The measurement of the state left behind is kept for the way back.
    const leaving = cachedLoudness(take);
    if (leaving) entry[back ? 'loudnessAfter' : 'loudnessBefore'] = leaving;
    const arriving = back ? entry.loudnessBefore : entry.loudnessAfter;
    if (entry.splices) await storeChannels(take, channels, arriving);
    else {
      noteSavedState(take);
      renderSaved(take);
    }
    restoreView((back ? entry.viewBefore : entry.viewAfter) || {});
    showToast(`${back ? 'Widerrufen' : 'Wiederholt'}: ${label}`);
  } catch (error) {
    showError(failure(back ? 'Widerrufen' : 'Wiederholen', error));
  } finally {
    setBusy(false);
  }
}

function needSelection() {
  if (state.waveform.selection) return true;
  showError('Erst einen Bereich auswählen – ziehe über die Wellenform oder drücke Strg+A.');
  return false;
}

export function deleteSelection() {
  if (!needSelection()) return;
  const { start, end } = state.waveform.selection;
  return applyEdit((t) => ({ ...deleteRange(t.channels, start, end), cursor: start }), 'Auswahl löschen');
}

export function silenceSelection() {
  if (!needSelection()) return;
  const { start, end } = state.waveform.selection;
  return applyEdit((t) => ({ ...silenceRange(t.channels, start, end), selection: { start, end } }), 'Stille');
}

export async function copySelection() {
  const take = current();
  if (!take || state.busy || !needSelection()) return;
  const { start, end } = state.waveform.selection;
  try {
    await ensureChannels(take);
    state.clipboard = copyRange(take.channels, start, end, take.sampleRate);
    showToast(`Kopiert: ${formatTime((end - start) / take.sampleRate)}`);
  } catch (error) {
    showError(failure('Kopieren', error));
  }
  updateButtons();
}

export function cutSelection() {
  if (!needSelection()) return;
  const { start, end } = state.waveform.selection;
  return applyEdit((t) => {
    const result = cutRange(t.channels, start, end, t.sampleRate);
    state.clipboard = result.clip;
    return { ...result, cursor: start };
  }, 'Ausschneiden');
}

export function pasteClip() {
  const clip = state.clipboard;
  if (!clip) {
    showError('In der Zwischenablage ist kein Ton – nichts eingesetzt.');
    return;
  }
  const waveform = state.waveform;
  const [start, end] = waveform.selection ? [waveform.selection.start, waveform.selection.end] : [waveform.cursor, waveform.cursor];
  return applyEdit((t) => {
    const result = paste(t.channels, t.sampleRate, clip, start, end);
    const length = result.splices[0].inserted[0].length;
    return { ...result, selection: { start, end: start + length }, cursor: start };
  }, 'Einsetzen');
}

// Parts of a split become takes of their own after the original, which
// stays as it was; undo removes them again.
export async function splitTake() {
  const take = current();
  if (!take || state.busy) return;
  const waveform = state.waveform;
  const points = splitPoints(take.length, { cursor: waveform.cursor, selection: waveform.selection });
  setBusy(true);
  try {
    await ensureChannels(take);
    const parts = splitAt(take.channels, points);
    const entry = historyOf(take).push({
      label: 'Teilen',
      parts: parts.map((channels, i) => ({ id: newId(), name: `${take.name} – Teil ${i + 1}`, channels })),
      extraBytes: parts.reduce((sum, p) => sum + p.reduce((s, ch) => s + ch.byteLength, 0), 0),
    });
    await addParts(take, entry);
    showToast(`In ${parts.length} Takes geteilt.`);
  } catch (error) {
    showError(error instanceof EditError ? error.message : failure('Teilen', error));
  } finally {
    setBusy(false);
  }
}

async function addParts(take, entry) {
  let at = state.takes.indexOf(take) + 1;
  for (const part of entry.parts) {
    const audio = await audioFromChannels(part.channels, take.sampleRate, { format: take.format, pause });
    const added = newTake(part.name, audio, { id: part.id, format: take.format });
    state.takes.splice(at++, 0, added);
    await commitAudio(added, audio);
  }
  renderList();
}

async function removeParts(entry) {
  for (const part of entry.parts) {
    const added = state.takes.find((t) => t.id === part.id);
    if (!added) continue;
    await state.store.remove(added);
    state.histories.forget(added.id);
    state.takes = state.takes.filter((t) => t !== added);
  }
  renderList();
}

export function selectAll() {
  const take = current();
  if (!take) return;
  state.waveform.setSelection({ start: 0, end: take.length });
}

export function wireEditing() {
  const waveform = state.waveform;
  $('trim').addEventListener('click', () =>
    applyEdit((t) => trim(t.channels, ...selectionOrAll(t)), 'Zuschneiden', 'Auf die Auswahl zugeschnitten.'));
  $('normalize').addEventListener('click', () =>
    applyEdit((t) => {
      if (peak(t.channels) < SILENCE_PEAK) {
        showError('Der Take ist stumm – Normalisieren würde nur Rauschen verstärken.');
        return null;
      }
      return normalize(t.channels);
    }, 'Normalisieren', 'Normalisiert.'));
  $('fade-in').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection ? selectionOrAll(t) : [0, defaultFadeFrames(t.length, t.sampleRate)];
      return fade(t.channels, a, b, 'in');
    }, 'Einblenden', 'Eingeblendet.'));
  $('fade-out').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection
        ? selectionOrAll(t)
        : [t.length - defaultFadeFrames(t.length, t.sampleRate), t.length];
      return fade(t.channels, a, b, 'out');
    }, 'Ausblenden', 'Ausgeblendet.'));
  $('delete').addEventListener('click', deleteSelection);
  $('cut').addEventListener('click', cutSelection);
  $('copy').addEventListener('click', copySelection);
  $('paste').addEventListener('click', pasteClip);
  $('silence').addEventListener('click', silenceSelection);
  $('split').addEventListener('click', splitTake);
  $('undo').addEventListener('click', () => stepHistory(true));
  $('redo').addEventListener('click', () => stepHistory(false));
  $('zoom-in').addEventListener('click', () => waveform.zoom(2));
  $('zoom-out').addEventListener('click', () => waveform.zoom(0.5));
  $('zoom-fit').addEventListener('click', () => waveform.zoomFit());
}
