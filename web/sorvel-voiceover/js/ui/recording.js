// The record button: opening the chosen microphone, the meter, the journal
// that keeps a running take safe, the new take, and the rescue of a take
// whose recording never finished. A punch-in records the same way into a
// range of the current take instead of a new take.

import { SILENCE_PEAK } from '../audio/dsp.js';
import { applyEdit, punchInEdit, punchRollEdit, updateButtons } from './editor.js';
import { EditError, punchInCaptureFrames, punchInPlan } from '../audio/edits.js';
import { chosenInput, meter, refreshInputs, rememberedInput, resetMeter, setInputLocked, showCapture, showInputNote, updateMeter } from './input-panel.js';
import { missingInputNote } from '../platform/input-devices.js';
import { monitoringOn, preRollSeconds, roundTripSeconds, showRoundTrip } from './record-options.js';
import { punchLatencyFrames, punchRollPlan } from '../model/punch-roll.js';
import { openJournal } from '../model/journal-store.js';
import { errorText, formatTime, microphoneError, nextTakeName, recoveryQuestion } from './messages.js';
import { playRange, stopPlayback } from './playback.js';
import { startLoudnessReadout } from './live-loudness.js';
import { Recorder } from '../platform/recorder.js';
import { keptPart, recoverTakes } from '../model/recovery.js';
import { $, current, newId, pause, state } from './studio-state.js';
import { audioFromChannels } from '../model/take-audio.js';
import { addTake, select } from './takes-list.js';
import { committed, noteStreams } from './take-persistence.js';
import { blockIdsOfPieces } from '../model/take-reader.js';
import { showError, showToast } from './toast.js';
import { clearLiveWave, drawLiveWave } from './live-wave.js';
import { maxHandleFrames } from '../model/splice-fades.js';

// The open input (state.input) reports its level here; the meter, the
// running time and the live waveform draw it once per frame.
let meterFrame = 0;
let pendingPeak = 0;
let lastLevel = null;
let readout = null;

function heardLevel(level) {
  if (level.peak > pendingPeak) pendingPeak = level.peak;
  if (level.clip) meter.clip.lit = true;
  lastLevel = level;
  if (readout) readout.show(level.shortTerm);
  const recorder = state.recorder;
  if (recorder && recorder.started && level.wave.length) drawLiveWave(level.wave);
  if (recorder && recorder.started) recorder.captureStart = level.startTime;
  if (recorder && recorder.started && level.frames >= stopFrame(recorder)) finishRecording();
}

// The take's first audio is here: only now does the button say it records.
function takeStarted(take, startTime) {
  const recorder = state.recorder;
  if (!recorder || recorder.take !== take || recorder.started || recorder.finishing) return;
  recorder.started = true;
  recorder.captureStart = startTime;
  setRecordingUi('recording');
}

function drawMeterFrame(now) {
  if (!state.input) return;
  updateMeter(pendingPeak, now);
  pendingPeak = 0;
  const recorder = state.recorder;
  if (recorder && recorder.started && lastLevel) $('rec-time').textContent = formatTime(lastLevel.seconds);
  meterFrame = requestAnimationFrame(drawMeterFrame);
}

function journalFailed(message) {
  showError(`Die Aufnahme wird nicht mehr laufend gesichert: ${message}. Sie läuft weiter, ginge aber bei einem Absturz verloren.`);
}

// Opens the chosen input for the level check, or keeps the one that is open.
// Throws the engine's error when the microphone cannot be opened. Callers at
// the same time (the level check at start, an early R) share one opening.
let opening = null;

export function openInput() {
  const wanted = chosenInput().id;
  const open = state.input;
  if (open && open.open && (!wanted || wanted === open.device.id)) return Promise.resolve(open);
  if (open && open.take) return Promise.resolve(open); // never swap the input under a running take
  if (!opening) opening = openNewInput().finally(() => (opening = null));
  return opening;
}

async function openNewInput() {
  closeInput();
  const input = new Recorder({ onLevel: heardLevel, onStarted: takeStarted, onJournalFailed: journalFailed, monitoring: monitoringOn() });
  await openChosenInput(input);
  state.input = input;
  showCapture(input);
  showRoundTrip();
  document.body.dataset.input = 'open';
  $('level-check').hidden = true;
  resetMeter();
  readout = startLoudnessReadout();
  cancelAnimationFrame(meterFrame);
  meterFrame = requestAnimationFrame(drawMeterFrame);
  return input;
}

export function closeInput() {
  const input = state.input;
  if (!input) return;
  state.input = null;
  input.release();
  cancelAnimationFrame(meterFrame);
  if (readout) readout.stop();
  readout = null;
  resetMeter();
  document.body.dataset.input = 'closed';
  $('level-check').hidden = false;
}

// The level check starts by itself where the microphone is already allowed;
// elsewhere "Pegel prüfen" starts it, so no question pops up unasked.
let levelCheck = Promise.resolve();

export function startLevelCheck({ ask = false } = {}) {
  levelCheck = (async () => {
    if (state.input) return;
    if (!ask && !(await microphoneAllowed())) return;
    try {
      await openInput();
    } catch (error) {
      if (ask) showError(microphoneError(error));
    }
  })();
  return levelCheck;
}

// Settles once the last level check started has opened the input or given up.
export const levelCheckSettled = () => levelCheck;

async function microphoneAllowed() {
  try {
    const status = await navigator.permissions.query({ name: 'microphone' });
    return status.state === 'granted';
  } catch {
    return false;
  }
}

// Another input chosen: the level check follows it (a running take keeps its own).
export async function inputChanged() {
  if (!state.input || state.recorder) return;
  closeInput();
  await startLevelCheck({ ask: true });
}

// Seconds of the take played before the range while the punch-in records.
export const PRE_ROLL_SECONDS = 2;

// Re-records the selection: plays the take from PRE_ROLL_SECONDS before it
// while recording, stops by itself at the range's end (or earlier by the
// record button) and puts the new sound over the range as one edit.
export async function punchInSelection() {
  const take = current();
  const selection = state.waveform && state.waveform.selection;
  if (!take || state.busy || state.recorder || state.calibrating) return;
  if (!selection) {
    showError('Erst einen Bereich auswählen, der neu eingesprochen werden soll.');
    return;
  }
  let plan;
  try {
    plan = punchInPlan({ ...selection, length: take.length, sampleRate: take.sampleRate, preRoll: PRE_ROLL_SECONDS });
  } catch (error) {
    showError(error instanceof EditError ? error.message : errorText(error));
    return;
  }
  await toggleRecording({ punchIn: { takeId: take.id, plan, sampleRate: take.sampleRate } });
}

// Punch-and-roll: plays the take from the pre-roll before the cursor, and
// from the cursor on the new recording replaces the rest of the take for as
// long as it runs; the record button (or Space) ends it. One edit.
export async function punchAndRoll() {
  const take = current();
  if (!take || state.busy || state.recorder || state.calibrating || !state.waveform) return;
  const plan = punchRollPlan({ cursor: state.waveform.cursor, length: take.length, sampleRate: take.sampleRate, preRoll: preRollSeconds() });
  await toggleRecording({ punchIn: { takeId: take.id, plan, sampleRate: take.sampleRate, roll: true } });
}

// R works at any time: work that runs meanwhile goes on in its own time, the
// take starts at once.
export async function toggleRecording({ punchIn: punch = null } = {}) {
  const active = state.recorder;
  if (active) {
    // Opening the microphone can take seconds; a second press cancels it.
    if (active.starting) active.cancelled = true;
    else await finishRecording();
    return;
  }
  if (state.calibrating) return;
  stopPlayback();
  const recorder = { starting: true, cancelled: false, punchIn: punch, journalId: null, stopAt: Infinity };
  state.recorder = recorder;
  // An open input starts the take at once: no "Öffne Mikro …" for a moment.
  setRecordingUi(state.input && state.input.open ? 'waiting' : 'starting');
  let input;
  try {
    input = await openInput();
  } catch (error) {
    state.recorder = null;
    setRecordingUi('');
    if (!recorder.cancelled) showError(microphoneError(error));
    return;
  }
  recorder.starting = false;
  // Cancelled while the microphone opened: it stays open for the level check.
  if (recorder.cancelled) {
    state.recorder = null;
    setRecordingUi('');
    abandoned();
    return;
  }
  // A punch-in is journalled at the rate of the take it goes into, and names
  // that take: a crash keeps the new sound, offered as a take of its own.
  const rate = punch ? punch.sampleRate : input.sampleRate;
  const meta = { id: newId(), name: null, created: Date.now(), sampleRate: rate, channelCount: 1 };
  if (punch) Object.assign(meta, { punchInto: current()?.name || '', preRollFrames: punch.plan.preRollFrames });
  recorder.journalId = meta.id;
  recorder.input = input;
  // The round trip of this input and output, as it stands when the take starts.
  recorder.roundTrip = roundTripSeconds();
  // The worker writes what it records to the store as it comes (a take or a
  // roll may run for an hour); a punch's part of it is spliced in here.
  const kept = !punch ? { stream: 1, asTake: true } : { stream: current()?.channelCount || 1 };
  recorder.take = input.startTake({ meta, ...kept, sampleRate: rate });
  lastLevel = null;
  clearLiveWave();
  setRecordingUi('waiting');
  resetMeter();
  if (readout) readout.claim();
  if (punch) {
    // Capture and pre-roll start together; the recorded pre-roll (and the
    // latency) is cut off later. A punch-in stops by itself at the range's
    // end; a roll runs until stopped.
    recorder.preRoll = null;
    recorder.prePlaying = playRange(punch.plan.playFrom, punch.plan.replaceFrom).then((stream) => (recorder.preRoll = stream));
    if (!punch.roll) recorder.stopAt = punchInCaptureFrames(punch.plan, rate, rate) + maxHandleFrames(rate);
  }
}

// Frames of the recording before the narrator answers the pre-roll (see
// punchLatencyFrames), from what the capture, the player and the engine said.
function latencyOf(recorder, captureStart) {
  const input = recorder.input;
  return punchLatencyFrames({
    captureStart,
    playStart: recorder.preRoll ? recorder.preRoll.startTime() : null,
    outputLatency: input.outputLatency,
    inputLatency: input.inputLatency,
    roundTrip: recorder.roundTrip,
  }, recorder.punchIn.sampleRate);
}

// Where a range punch-in stops: the range covered past the latency, once
// the capture's start is known, and the longest crossfade's reach beyond, so
// that the splice at the range's end fades the narrator's own sound out.
function stopFrame(recorder) {
  const punch = recorder.punchIn;
  if (!punch || punch.roll || recorder.captureStart == null) return recorder.stopAt;
  const rate = punch.sampleRate;
  return punchInCaptureFrames(punch.plan, rate, rate, latencyOf(recorder, recorder.captureStart)) + maxHandleFrames(rate);
}

// The remembered microphone, or the default one when it is gone. Names
// show only once the microphone is open, so the choice is checked again then.
async function openChosenInput(recorder) {
  const { id } = chosenInput();
  try {
    await recorder.start({ deviceId: id });
  } catch (error) {
    const gone = error && (error.name === 'OverconstrainedError' || error.name === 'NotFoundError');
    if (!id || !gone) throw error;
    await recorder.start({ deviceId: '' });
  }
  const now = await refreshInputs();
  if (now.id && now.id !== recorder.device.id) {
    recorder.release();
    await recorder.start({ deviceId: now.id });
  }
  if (now.note || (id && !now.id)) {
    const text = now.note || missingInputNote(rememberedInput());
    showInputNote(text);
    showToast(text);
  }
}

async function finishRecording() {
  const recorder = state.recorder;
  if (!recorder || recorder.finishing) return;
  recorder.finishing = true;
  state.recorder = null;
  setRecordingUi('');
  // Stopped while the button still said it was starting: the narrator
  // changed their mind before hearing themself recorded, so nothing is
  // kept, not even what was already on its way.
  const early = !recorder.started;
  if (early && recorder.punchIn) stopPlayback();
  // A new take is named now, and stored under that name by the worker.
  const name = recorder.punchIn ? '' : nextTakeName(state.takes.map((t) => t.name));
  let result;
  try {
    result = await recorder.input.stopTake(early ? { discard: true } : { name });
  } catch (error) {
    if (early) await discardJournal(recorder.journalId);
    else showError(`Die Aufnahme ließ sich nicht abschließen: ${errorText(error)}`);
    return;
  }
  if (early) {
    if (result.pieces && result.pieces.length) await freeStream(result.pieces, result.sampleRate);
    await discardJournal(recorder.journalId);
    abandoned();
    return;
  }
  // Blocks lost between the audio thread and the worker (none expected), and
  // the engine's stand-in quanta taken out of the take, for a watcher.
  document.body.dataset.captureGaps = String(result.gaps);
  document.body.dataset.captureRepaired = String(result.repaired || 0);
  if (recorder.punchIn) {
    await recorder.prePlaying;
    const latency = latencyOf(recorder, result.startTime);
    document.body.dataset.punchLatency = String(latency);
    // The journal goes only once the edit is stored.
    if (await finishPunchIn(recorder.punchIn, result, latency)) await discardJournal(recorder.journalId);
    return;
  }
  if (!result.frames) {
    await discardJournal(recorder.journalId);
    showError('Die Aufnahme ist leer: Vom Mikrofon kam kein Ton an.');
    return;
  }
  await addTake(name, result.record);
  // Only now is the take kept elsewhere; until here the journal still holds it.
  await discardJournal(recorder.journalId);
  if (result.peak < SILENCE_PEAK) {
    showError(`„${name}“ ist stumm – das Mikrofon hat nur Stille geliefert. Prüfe Eingang und Pegel. Der Take wurde trotzdem behalten.`);
  }
}

// A take stopped before its first audio: nothing was kept.
function abandoned() {
  document.body.dataset.lastTake = 'abandoned';
  showToast('Aufnahme abgebrochen, bevor Ton ankam – nichts aufgenommen.');
}

// A stream the worker wrote for a take that is not kept.
async function freeStream(pieces, sampleRate) {
  try {
    await state.store.deleteBlocks(blockIdsOfPieces(pieces, sampleRate));
  } catch {
    // Left over, it goes at the next start with every block no take reads.
  }
}

async function discardJournal(id) {
  if (!id) return;
  try {
    await (await openJournal()).remove(id);
  } catch {
    // A leftover journal only means the take is offered again at the next start.
  }
}

// The recording (at the take's rate) put into the take as one edit. Whether
// the new sound is safe without the journal: the edit is stored, or there
// was nothing to keep.
async function finishPunchIn({ takeId, plan, roll }, result, latency) {
  stopPlayback();
  const take = state.takes.find((t) => t.id === takeId);
  if (!take) {
    // Deleted meanwhile: the journal offers the sound at the next start.
    if (result.pieces) await freeStream(result.pieces, result.sampleRate);
    return false;
  }
  if (state.current !== takeId) await select(takeId);
  // Known as in use from now on, so the blocks go once nothing reads them.
  noteStreams(result.pieces);
  const outcome = roll
    ? await applyEdit(punchRollEdit(plan, result.pieces, latency), 'Ab Cursor neu einsprechen', 'Ab dem Cursor neu eingesprochen.')
    : await applyEdit(punchInEdit(plan, result.pieces, latency), 'Neu einsprechen', 'Bereich neu eingesprochen.');
  if (outcome === 'failed') return false;
  await committed();
  return true;
}

// Rescued takes go through the take list's one way in.
async function keepTake(name, channels, sampleRate) {
  return addTake(name, await audioFromChannels(channels, sampleRate, { pause }));
}

// Whether leaving the page now would lose a take.
export function recordingRuns() {
  return Boolean(state.recorder);
}

// phase: '' (idle), 'starting' (opening the microphone), 'waiting' (the
// take's first audio is on its way) or 'recording'. Watchers see both
// first steps as 'starting'.
function setRecordingUi(phase) {
  const b = $('record');
  b.setAttribute('aria-pressed', String(phase !== ''));
  const labels = { starting: 'Öffne Mikro …', waiting: 'Startet …', recording: 'Stopp' };
  b.querySelector('.record-label').textContent = labels[phase] || 'Aufnehmen';
  document.body.classList.toggle('recording', phase === 'recording');
  document.body.dataset.recorder = phase === 'waiting' ? 'starting' : phase;
  setInputLocked(phase !== '');
  if (phase !== 'recording') {
    resetMeter();
  }
  if (phase === 'starting' || phase === 'waiting') $('rec-time').textContent = formatTime(0);
  updateButtons();
}

export function wireRecording() {
  $('record').addEventListener('click', () => toggleRecording());
  $('level-check').addEventListener('click', () => startLevelCheck({ ask: true }));
  $('clip').addEventListener('click', () => {
    if (state.input) state.input.resetClip();
  });
  $('input-device').addEventListener('change', inputChanged);
  // The menu took the microphone permission back: the level check stops
  // listening (a running take ends first, by the user).
  window.addEventListener('sorvel-microphone-revoked', () => {
    if (!state.recorder) closeInput();
  });
}

// Asks about each recording that never finished; keeps or drops it, then
// clears its journal. body.dataset.recovery tells watchers where this stands.
export async function offerRecovery() {
  document.body.dataset.recovery = 'checking';
  try {
    const store = await openJournal();
    const running = state.recorder ? state.recorder.journalId : null;
    const left = (await store.all()).filter((r) => r.take !== running);
    const { takes } = recoverTakes(left.map((r) => new Uint8Array(r.bytes)));
    for (const take of takes) {
      const part = keptPart(take);
      // A punch-in killed during its pre-roll recorded nothing new.
      if (part.frames) {
        let question = recoveryQuestion(take.meta.created, part.frames / take.meta.sampleRate, take.meta.punchInto);
        if (take.gaps.length) question += ' Fehlende Stellen sind durch Stille ersetzt.';
        if (await ask(question)) {
          const name = nextTakeName(state.takes.map((t) => t.name), 'Gerettete Aufnahme');
          await keepTake(name, part.channels, take.meta.sampleRate);
        }
      }
      await store.remove(take.meta.id);
    }
    // Records too damaged to name their take go as well.
    for (const id of new Set(left.map((r) => r.take))) await store.remove(id);
  } catch (error) {
    showError(`Eine abgebrochene Aufnahme ließ sich nicht prüfen: ${errorText(error)}`);
  } finally {
    document.body.dataset.recovery = 'done';
  }
}

function ask(question) {
  const overlay = $('recovery');
  $('recovery-text').textContent = question;
  overlay.hidden = false;
  document.body.dataset.recovery = 'asking';
  $('recovery-keep').focus();
  return new Promise((resolve) => {
    const answer = (keep) => {
      overlay.hidden = true;
      $('recovery-keep').onclick = null;
      $('recovery-discard').onclick = null;
      document.body.dataset.recovery = 'checking';
      resolve(keep);
    };
    $('recovery-keep').onclick = () => answer(true);
    $('recovery-discard').onclick = () => answer(false);
  });
}
