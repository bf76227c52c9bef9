// The editor pane: the current take's details, its buttons and the edits.
//
// An edit changes the take's piece list only (pieces.js): it takes as long
// on an hour as on a minute, and the undo history keeps the lists around
// each edit. Edits run one after another in the order they were given, so
// a key pressed while an edit still works (a punch-in writing its audio) is
// applied after it, never dropped. The store commits each new list in order
// (take-persistence.js); blocks nothing reads any more are freed.

import { defaultFadeFrames, SILENCE_PEAK } from '../audio/dsp.js';
import { EditError, splitPoints } from '../audio/edits.js';
import { setPendingEdits } from './busy.js';
import { emit, on } from './events.js';
import { levelJobRunning } from './level-job.js';
import { describeFormat, failure, formatTime as formatLength } from './messages.js';
import { PieceHistories } from '../model/piece-history.js';
import {
  copyPieces, cutPieces, deletePieces, fadePieces, gainPieces, pastePieces, silencePieces, splicePieces, splitPieces, totalFrames,
  trimPieces,
} from '../model/pieces.js';
import { markersOfParts, markersWithin } from '../model/markers.js';
import { measureTake } from '../model/take-measure.js';
import { punchInPieces, punchRollPieces } from '../model/punch-roll.js';
import { roomTonePieces } from '../model/room-tone.js';
import { spliceFadeMs } from '../model/splice-fades.js';
import { blockCache, blockIdsOfPieces, loadBlocks } from '../model/take-reader.js';
import { statsReady } from '../model/block-stats-jobs.js';
import { snapRange } from '../model/zero-snap.js';
import { piecePeaks } from '../model/take-peaks.js';
import { sameNameHints } from '../model/takelabels.js';
import { $, current, newId, pause, selectionOrAll, state } from './studio-state.js';
import { commitTake, ensureBlocks, releaseBlocks } from './take-persistence.js';
import { formatTime, markersAfterSplice } from './timeline.js';
import { showError, showToast } from './toast.js';
import { silenceAsRoomTone, snapToZero } from './splice-options.js';

state.histories = new PieceHistories();
state.clipboard = null; // { pieces, sampleRate, channelCount }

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
  take.saved.stale = savedState(take) !== historyOf(take).stateId;
}

// The waveform's peaks of a take, made once per piece list and crossfade
// length (a new length redraws the splices at once).
const shownPeaks = new WeakMap(); // pieces -> { fade, peaks }
// One lookup per block cache: peaks over the same lookup share their columns
// where their piece lists agree.
const lookups = new WeakMap();

function blockLookup(store) {
  const blocks = blockCache(store);
  if (!lookups.has(blocks)) lookups.set(blocks, (id) => blocks.get(id));
  return lookups.get(blocks);
}

function peaksOf(take) {
  const fade = spliceFadeMs();
  const shown = shownPeaks.get(take.pieces);
  if (shown && shown.fade === fade) return shown.peaks;
  const peaks = piecePeaks(take.pieces, { ...take, spliceFade: fade }, blockLookup(state.store));
  shownPeaks.set(take.pieces, { fade, peaks });
  return peaks;
}

let shownTake = null;

// Only texts that changed are set: an edit leaves the other lines of the
// editor as they were laid out.
function setText(id, text) {
  const element = $(id);
  if (element.textContent !== text) element.textContent = text;
}

export function renderEditor() {
  const take = current();
  $('editor').hidden = !take;
  $('editor-empty').hidden = Boolean(take);
  if (!take) {
    shownTake = null;
    updateButtons();
    return;
  }
  setText('take-title', take.name);
  const hint = sameNameHints(state.takes).get(take.id);
  setText('take-hint', hint ? `(${hint})` : '');
  setText('take-meta', `${formatLength(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount, take.format)}`);
  const waveform = state.waveform;
  const peaks = peaksOf(take);
  if (waveform.peaks !== peaks) {
    const same = shownTake === take.id;
    if (same) waveform.markers = take.markers || [];
    waveform.setTake(peaks, take.sampleRate, { keep: same });
    if (!same) waveform.setMarkers(take.markers || []);
  }
  shownTake = take.id;
  renderSaved(take);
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
  setText('selection-info', describeSelection(waveform && waveform.selection));
  const off = {}; // id -> disabled
  off.play = !take;
  off['play-selection'] = !take || !hasSelection;
  off.stop = !state.player;
  for (const id of ['trim', 'delete', 'cut', 'copy', 'silence']) off[id] = !take || !hasSelection || !idle;
  off.paste = !take || !idle || !state.clipboard;
  // The latency check records through the same input: one at a time.
  const recording = Boolean(state.recorder || state.calibrating);
  off['punch-in'] = !take || !hasSelection || !idle || recording;
  off['punch-roll'] = !take || !idle || recording;
  off.record = Boolean(state.calibrating);
  off['round-trip-measure'] = recording;
  for (const id of ['normalize', 'loudness-match', 'loudness-apply', 'audiobook-prepare', 'fade-in', 'fade-out', 'save', 'split']) off[id] = !take || !idle;
  // One loudness job at a time: the running one can be cancelled instead.
  if (levelJobRunning()) for (const id of ['loudness-apply', 'audiobook-prepare']) off[id] = true;
  const history = take ? historyOf(take) : null;
  off.undo = !history || !idle || !history.canUndo;
  off.redo = !history || !idle || !history.canRedo;
  for (const id of ['reveal', 'finalcut']) off[id] = !take || !take.saved || !idle;
  off['save-split'] = !take || !idle || !(take.markers && take.markers.length);
  for (const id of ['zoom-in', 'zoom-out', 'zoom-fit']) off[id] = !take;
  // This runs several times per edit: only the buttons whose state changed
  // are touched.
  for (const [id, disabled] of Object.entries(off)) {
    const button = $(id);
    if (button.disabled !== disabled) button.disabled = disabled;
  }
  const titles = {
    undo: history && history.canUndo ? `Widerrufen: ${history.undoLabel}` : 'Widerrufen',
    redo: history && history.canRedo ? `Wiederholen: ${history.redoLabel}` : 'Wiederholen',
  };
  for (const [id, title] of Object.entries(titles)) if ($(id).title !== title) $(id).title = title;
}

// Edits in the order given: each waits for the one before. The status line
// shows them as work while any is in hand.
let edits = Promise.resolve();
let pending = 0;

function queued(work) {
  setPendingEdits(++pending);
  const run = edits.then(work).finally(() => setPendingEdits(--pending));
  edits = run.catch(() => {});
  return run;
}

// A list of tens of thousands of pieces (a limiter's curve) costs each step
// below tens of milliseconds: between them the page goes back to its event
// loop, so no single task holds keys and frames back. Short lists go straight
// through.
const LONG_LIST = 4096;
const breathe = (pieces) => (pieces.length > LONG_LIST ? pause() : null);

// The take shows `pieces` from now on, stored in the background. Their
// blocks' statistics are loaded first, so the change shows all at once.
async function showPieces(take, pieces) {
  await ensureBlocks({ ...take, pieces });
  await breathe(pieces);
  take.pieces = pieces;
  take.length = take.frames = totalFrames(pieces);
  noteSavedState(take);
  commitTake(take);
  await breathe(pieces);
  emit('list');
  emit('take');
}

// edit(take), possibly async, returns null (nothing to do) or
// { pieces, splice?: { at, removed, inserted }, markers?, selection?, cursor?, loudness? }:
// `splice` (frame counts) moves the markers (or `markers` are the new ones);
// `loudness` is a measurement of the result where the edit made one.
// Resolves to 'done', 'nothing' (nothing to change, or the edit refused with
// its reason shown) or 'failed' (the error shown).
export function applyEdit(edit, label, note) {
  const take = current();
  if (!take || (state.recorder && state.recorder.punchIn)) return Promise.resolve('nothing');
  emit('stop');
  return queued(async () => {
    if (!state.takes.includes(take)) return 'failed';
    let result;
    try {
      result = await edit(take);
    } catch (error) {
      showError(error instanceof EditError ? error.message : failure('Bearbeiten', error));
      return error instanceof EditError ? 'nothing' : 'failed';
    }
    if (!result) return 'nothing';
    await breathe(result.pieces);
    if (!totalFrames(result.pieces)) {
      showError('Die Auswahl ist leer – nichts geändert.');
      return 'nothing';
    }
    try {
      const markersBefore = take.markers || [];
      const s = result.splice;
      const markers = result.markers || (s ? markersAfterSplice(markersBefore, s.at, s.removed, s.inserted) : markersBefore);
      const view = { selection: result.selection ?? null, cursor: result.cursor ?? state.waveform.cursor };
      historyOf(take).push({
        label,
        before: take.pieces,
        after: result.pieces,
        markersBefore,
        markersAfter: markers,
        viewBefore: { selection: state.waveform.selection, cursor: state.waveform.cursor },
        viewAfter: view,
      });
      take.markers = markers;
      if (result.loudness) take.loudness = { ...result.loudness };
      await showPieces(take, result.pieces);
      await breathe(result.pieces);
      releaseBlocks();
      if (current() === take) restoreView(view);
      if (note) showToast(note);
      return 'done';
    } catch (error) {
      showError(failure('Bearbeiten', error));
      return 'failed';
    }
  });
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

// Undo (back) or redo (forward) of the current take's last edit.
export function stepHistory(back) {
  const take = current();
  if (!take || (state.recorder && state.recorder.punchIn)) return Promise.resolve();
  emit('stop');
  return queued(async () => {
    const history = historyOf(take);
    const label = back ? history.undoLabel : history.redoLabel;
    const entry = back ? history.undo() : history.redo();
    if (!entry) return;
    try {
      if (entry.parts) await (back ? removeParts(entry) : addParts(take, entry));
      else {
        take.markers = (back ? entry.markersBefore : entry.markersAfter) || take.markers;
        await showPieces(take, back ? entry.before : entry.after);
      }
      renderSaved(take);
      // A split's parts leave the take, its cursor and selection as they are.
      const view = back ? entry.viewBefore : entry.viewAfter;
      if (current() === take) {
        if (view) restoreView(view);
        else updateButtons();
      }
      showToast(`${back ? 'Widerrufen' : 'Wiederholt'}: ${label}`);
    } catch (error) {
      showError(failure(back ? 'Widerrufen' : 'Wiederholen', error));
    }
  });
}

function needSelection() {
  if (state.waveform.selection) return true;
  showError('Erst einen Bereich auswählen – ziehe über die Wellenform oder drücke Strg+A.');
  return false;
}

const removal = (start, end) => ({ at: start, removed: end - start, inserted: 0 });

// An edit's edges, moved to zero crossings when the studio asks for it.
const edges = (t, start, end) => (snapToZero() ? snapRange(state.store, t.pieces, t, start, end) : [start, end]);

export function deleteSelection() {
  if (!needSelection()) return;
  const { start: s, end: e } = state.waveform.selection;
  return applyEdit(async (t) => {
    const [start, end] = await edges(t, s, e);
    return { ...deletePieces(t.pieces, start, end), splice: removal(start, end), cursor: start };
  }, 'Auswahl löschen');
}

// Digital zero, or the take's own room tone where the studio asks for it
// and the take has a quiet stretch to give.
async function silenceEdit(t, start, end) {
  if (silenceAsRoomTone()) {
    await statsReady(state.store, blockIdsOfPieces(t.pieces, t.sampleRate));
    const blocks = blockCache(state.store);
    const tone = roomTonePieces(t.pieces, t, (id) => blocks.get(id), start, end);
    if (tone) return tone;
    showToast('Kein ruhiger Abschnitt für Raumklang gefunden – mit digitaler Stille gefüllt.');
  }
  return silencePieces(t.pieces, start, end);
}

export function silenceSelection() {
  if (!needSelection()) return;
  const { start: s, end: e } = state.waveform.selection;
  return applyEdit(async (t) => {
    const [start, end] = await edges(t, s, e);
    return { pieces: (await silenceEdit(t, start, end)).pieces, selection: { start, end } };
  }, 'Stille');
}

export function copySelection() {
  const take = current();
  if (!take || !needSelection()) return;
  const { start, end } = state.waveform.selection;
  try {
    state.clipboard = copyPieces(take.pieces, start, end, take);
    showToast(`Kopiert: ${formatTime((end - start) / take.sampleRate)}`);
  } catch (error) {
    showError(error instanceof EditError ? error.message : failure('Kopieren', error));
  }
  updateButtons();
}

export function cutSelection() {
  if (!needSelection()) return;
  const { start: s, end: e } = state.waveform.selection;
  return applyEdit(async (t) => {
    const [start, end] = await edges(t, s, e);
    const result = cutPieces(t.pieces, start, end, t);
    state.clipboard = result.clip;
    return { pieces: result.pieces, splice: removal(start, end), cursor: start };
  }, 'Ausschneiden');
}

export function pasteClip() {
  const clip = state.clipboard;
  if (!clip) {
    showError('In der Zwischenablage ist kein Ton – nichts eingesetzt.');
    return;
  }
  const waveform = state.waveform;
  const [s, e] = waveform.selection ? [waveform.selection.start, waveform.selection.end] : [waveform.cursor, waveform.cursor];
  return applyEdit(async (t) => {
    const [start, end] = await edges(t, s, e);
    const result = pastePieces(t.pieces, t.sampleRate, clip, start, end);
    return {
      pieces: result.pieces,
      splice: { at: start, removed: end - start, inserted: result.inserted },
      selection: { start, end: start + result.inserted },
      cursor: start,
    };
  }, 'Einsetzen');
}

// Parts of a split become takes of their own after the original, which
// stays as it was; undo removes them again. The parts read the original's
// blocks: nothing is copied.
export function splitTake() {
  const take = current();
  if (!take) return Promise.resolve();
  const waveform = state.waveform;
  const points = splitPoints(take.length, { cursor: waveform.cursor, selection: waveform.selection });
  return queued(async () => {
    try {
      const parts = splitPieces(take.pieces, points);
      // Each part keeps the markers (and their names) of its stretch.
      const markers = markersOfParts(take.markers, points, take.length);
      const entry = historyOf(take).push({
        label: 'Teilen',
        parts: parts.map((pieces, i) => ({ id: newId(), name: `${take.name} – Teil ${i + 1}`, pieces, markers: markers[i] })),
      });
      await addParts(take, entry);
      showToast(`In ${parts.length} Takes geteilt.`);
    } catch (error) {
      showError(error instanceof EditError ? error.message : failure('Teilen', error));
    }
  });
}

async function addParts(take, entry) {
  let at = state.takes.indexOf(take) + 1;
  for (const part of entry.parts) {
    const added = {
      id: part.id, name: part.name, created: Date.now(), sampleRate: take.sampleRate, channelCount: take.channelCount,
      format: take.format, saved: null, loudness: null, audioId: null, previousAudioId: null, pieces: part.pieces, markers: part.markers || [],
      frames: totalFrames(part.pieces), length: totalFrames(part.pieces),
    };
    state.takes.splice(at++, 0, added);
    commitTake(added);
  }
  emit('list');
}

async function removeParts(entry) {
  for (const part of entry.parts) {
    const added = state.takes.find((t) => t.id === part.id);
    if (!added) continue;
    await state.store.remove(added);
    state.histories.forget(added.id);
    state.takes = state.takes.filter((t) => t !== added);
  }
  emit('list');
}

// A range punch-in: the recording (started with the pre-roll, at the take's
// rate and channel count) was written as a stream while it ran; its part for
// the range takes the range's place. No fade is written: the readers
// crossfade both splices.
export function punchInEdit(plan, recorded, latencyFrames = 0) {
  return async (take) => {
    const { pieces } = punchInPieces(take.pieces, plan, recorded, latencyFrames);
    const { replaceFrom: start, replaceTo: end } = plan;
    return { pieces, selection: { start, end }, cursor: start };
  };
}

// Punch-and-roll: the recording (started with the pre-roll, at the take's
// rate and channel count) was written as a stream while it ran; the take
// continues with it from the cursor. No fade is written: the readers
// crossfade the splice.
export function punchRollEdit(plan, recorded, latencyFrames = 0) {
  return async (take) => {
    const { pieces, recorded: frames } = punchRollPieces(take.pieces, plan, recorded, latencyFrames);
    const at = plan.replaceFrom;
    return { pieces, splice: { at, removed: take.length - at, inserted: frames }, cursor: at + frames };
  };
}

export function selectAll() {
  const take = current();
  if (!take) return;
  state.waveform.setSelection({ start: 0, end: take.length });
}

// Normalize: one gain on every piece, from the peak the blocks know.
async function normalizeEdit(take) {
  const m = await measureTake(state.store, take);
  const peak = 10 ** (m.samplePeak / 20);
  if (!(peak >= SILENCE_PEAK)) {
    showError('Der Take ist stumm – Normalisieren würde nur Rauschen verstärken.');
    return null;
  }
  return gainPieces(take.pieces, 0.98 / peak);
}

export function wireEditing() {
  const waveform = state.waveform;
  on('take', renderEditor);
  on('state', updateButtons);
  on('saved', () => current() && renderSaved(current()));
  $('trim').addEventListener('click', () =>
    applyEdit(async (t) => {
      const [a, b] = await edges(t, ...selectionOrAll(t));
      const markers = markersWithin(t.markers, a, b, { last: true });
      return { ...trimPieces(t.pieces, a, b), markers, cursor: 0 };
    }, 'Zuschneiden', 'Auf die Auswahl zugeschnitten.'));
  $('normalize').addEventListener('click', () => applyEdit(normalizeEdit, 'Normalisieren', 'Normalisiert.'));
  $('fade-in').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection ? selectionOrAll(t) : [0, defaultFadeFrames(t.length, t.sampleRate)];
      return fadePieces(t.pieces, a, b, 'in');
    }, 'Einblenden', 'Eingeblendet.'));
  $('fade-out').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection
        ? selectionOrAll(t)
        : [t.length - defaultFadeFrames(t.length, t.sampleRate), t.length];
      return fadePieces(t.pieces, a, b, 'out');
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
