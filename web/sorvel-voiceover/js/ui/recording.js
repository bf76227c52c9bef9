// The record button: opening the chosen microphone, the meter, the journal
// that keeps a running take safe, the new take, and the rescue of a take
// whose recording never finished. A punch-in records the same way into a
// range of the current take instead of a new take.

import { peak, SILENCE_PEAK } from '../audio/dsp.js';
import { applyEdit, punchInEdit, updateButtons } from './editor.js';
import { EditError, punchInCaptureFrames, punchInMaterial, punchInPlan } from '../audio/edits.js';
import { chosenInput, meter, refreshInputs, rememberedInput, resetMeter, setInputLocked, showCapture, showInputNote, updateMeter } from './input-panel.js';
import { missingInputNote } from '../platform/input-devices.js';
import { openJournal } from '../model/journal-store.js';
import { errorText, formatTime, microphoneError, nextTakeName, recoveryQuestion } from './messages.js';
import { playRange, stopPlayback } from './playback.js';
import { startLiveLoudness } from './live-loudness.js';
import { Recorder } from '../platform/recorder.js';
import { JournalWriter, recoverTakes } from '../model/recovery.js';
import { resample } from '../audio/resample.js';
import { $, current, newId, pause, state } from './studio-state.js';
import { audioFromChannels } from '../model/take-audio.js';
import { addTake, select } from './takes-list.js';
import { showError, showToast } from './toast.js';

let meterFrame = 0;

// Streams the capture into the journal, a record of about a second at a
// time, each in a transaction of its own and in order.
class JournalStream {
  constructor(meta) {
    this.meta = meta;
    this.writer = new JournalWriter(meta, (bytes, seq) => this.write(seq, bytes));
    this.chain = Promise.resolve();
    this.store = null;
    this.failed = false;
  }

  async open() {
    this.store = await openJournal();
  }

  push(block) {
    this.writer.push([block]);
  }

  write(seq, bytes) {
    this.chain = this.chain
      .then(() => (this.failed ? null : this.store.append(this.meta.id, seq, bytes)))
      .catch((error) => this.fail(error));
  }

  fail(error) {
    if (this.failed) return;
    this.failed = true;
    showError(`Die Aufnahme wird nicht mehr laufend gesichert: ${errorText(error)}. Sie läuft weiter, ginge aber bei einem Absturz verloren.`);
  }

  // The part-second not yet written, e.g. when the page goes away.
  flush() {
    this.writer.finish();
    return this.chain;
  }

  async discard() {
    await this.chain;
    await this.store.remove(this.meta.id);
  }
}

// Seconds of the take played before the range while the punch-in records.
export const PRE_ROLL_SECONDS = 2;

// Re-records the selection: plays the take from PRE_ROLL_SECONDS before it
// while recording, stops by itself at the range's end (or earlier by the
// record button) and puts the new sound over the range as one edit.
export async function punchInSelection() {
  const take = current();
  const selection = state.waveform && state.waveform.selection;
  if (!take || state.busy || state.recorder) return;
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

export async function toggleRecording({ punchIn: punch = null } = {}) {
  const active = state.recorder;
  if (active) {
    // Opening the microphone can take seconds; a second press cancels it.
    if (active.starting) active.cancelled = true;
    else await finishRecording();
    return;
  }
  if (state.busy) return;
  stopPlayback();
  let pendingPeak = 0;
  const recorder = new Recorder({
    onBlock: (block, p) => {
      if (p > pendingPeak) pendingPeak = p;
      meter.clip.feed([block]);
      if (recorder.live) recorder.live.push([block]);
      if (recorder.journal) recorder.journal.push(block);
    },
  });
  recorder.starting = true;
  recorder.punchIn = punch;
  state.recorder = recorder;
  setRecordingUi('starting');
  try {
    await openChosenInput(recorder);
  } catch (error) {
    state.recorder = null;
    setRecordingUi('');
    if (!recorder.cancelled) showError(microphoneError(error));
    return;
  }
  recorder.starting = false;
  if (recorder.cancelled) {
    recorder.release();
    state.recorder = null;
    setRecordingUi('');
    return;
  }
  showCapture(recorder);
  // The take starts when the button says so, not while the device was checked.
  recorder.restartTake();
  // The journal opens alongside; blocks captured meanwhile are written once it
  // is there. A punch-in has none: a crash loses only the new sound, the take
  // stays as it was.
  if (!punch) startJournal(recorder);
  setRecordingUi('recording');
  resetMeter();
  // The short-term loudness of what is being recorded; a punch-in's pre-roll
  // playback leaves this meter to the recording.
  recorder.live = startLiveLoudness(recorder.sampleRate, 1);
  let stopAt = Infinity;
  if (punch) {
    stopAt = punchInCaptureFrames(punch.plan, recorder.sampleRate, punch.sampleRate);
    // Capture and pre-roll start together; the recorded pre-roll is cut off later.
    playRange(punch.plan.playFrom, punch.plan.replaceFrom);
  }
  const tick = (now) => {
    if (state.recorder !== recorder) return;
    if (recorder.frames >= stopAt) {
      finishRecording();
      return;
    }
    $('rec-time').textContent = formatTime(recorder.seconds);
    updateMeter(pendingPeak, now);
    pendingPeak = 0;
    meterFrame = requestAnimationFrame(tick);
  };
  meterFrame = requestAnimationFrame(tick);
}

// The remembered microphone, or the default one when it is gone. Names
// show only once the microphone is open, so the choice is checked again then.
async function openChosenInput(recorder) {
  const { id } = chosenInput();
  try {
    await recorder.start({ deviceId: id });
  } catch (error) {
    const gone = error && (error.name === 'OverconstrainedError' || error.name === 'NotFoundError');
    if (!id || !gone || recorder.cancelled) throw error;
    await recorder.start({ deviceId: '' });
  }
  const now = await refreshInputs();
  if (recorder.cancelled) return;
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

async function startJournal(recorder) {
  const meta = { id: newId(), name: null, created: Date.now(), sampleRate: recorder.sampleRate, channelCount: 1 };
  const journal = new JournalStream(meta);
  try {
    await journal.open();
    if (state.recorder !== recorder) return; // stopped meanwhile: the take is complete
    // Blocks captured while the journal opened are still in the recorder.
    for (const block of recorder.blocks) journal.push(block);
    recorder.journal = journal;
  } catch (error) {
    showError(`Die Aufnahme wird nicht laufend gesichert: ${errorText(error)}. Sie läuft, ginge aber bei einem Absturz verloren.`);
  }
}

async function finishRecording() {
  const recorder = state.recorder;
  state.recorder = null;
  cancelAnimationFrame(meterFrame);
  const { channels, sampleRate } = recorder.stop();
  if (recorder.live) recorder.live.stop();
  setRecordingUi('');
  if (recorder.punchIn) {
    await finishPunchIn(recorder.punchIn, channels, sampleRate);
    return;
  }
  const journal = recorder.journal;
  if (!channels[0].length) {
    if (journal) await journal.discard().catch(() => {});
    showError('Die Aufnahme ist leer: Vom Mikrofon kam kein Ton an.');
    return;
  }
  const name = nextTakeName(state.takes.map((t) => t.name));
  await keepTake(name, channels, sampleRate);
  // Only now is the take kept elsewhere; until here the journal still holds it.
  if (journal) {
    try {
      await journal.discard();
    } catch {
      // A leftover journal only means the take is offered again at the next start.
    }
  }
  if (peak(channels) < SILENCE_PEAK) {
    showError(`„${name}“ ist stumm – das Mikrofon hat nur Stille geliefert. Prüfe Eingang und Pegel. Der Take wurde trotzdem behalten.`);
  }
}

async function finishPunchIn({ takeId, plan, sampleRate: takeRate }, channels, sampleRate) {
  stopPlayback();
  const take = state.takes.find((t) => t.id === takeId);
  if (!take) return; // deleted meanwhile
  if (state.current !== takeId) await select(takeId);
  const recorded = resample(channels, sampleRate, takeRate);
  const material = { channels: punchInMaterial(recorded, plan), sampleRate: takeRate };
  const { replaceFrom: start, replaceTo: end } = plan;
  await applyEdit(
    punchInEdit(start, end, material),
    'Neu einsprechen',
    'Bereich neu eingesprochen.',
  );
}

// Both new takes and rescued ones go through the take list's one way in.
async function keepTake(name, channels, sampleRate) {
  return addTake(name, await audioFromChannels(channels, sampleRate, { pause }));
}

// Reload or close while recording: write the last part-second too, if there is time.
export function flushRunningRecording() {
  const recorder = state.recorder;
  if (recorder && recorder.journal) recorder.journal.flush();
}

// phase: '' (idle), 'starting' (opening the microphone) or 'recording'.
function setRecordingUi(phase) {
  const b = $('record');
  b.setAttribute('aria-pressed', String(phase !== ''));
  b.querySelector('.record-label').textContent =
    phase === 'starting' ? 'Öffne Mikro …' : phase === 'recording' ? 'Stopp' : 'Aufnehmen';
  document.body.classList.toggle('recording', phase === 'recording');
  document.body.dataset.recorder = phase;
  setInputLocked(phase !== '');
  if (phase !== 'recording') {
    resetMeter();
  }
  if (phase === 'starting') $('rec-time').textContent = formatTime(0);
  updateButtons();
}

// Asks about each recording that never finished; keeps or drops it, then
// clears its journal. body.dataset.recovery tells watchers where this stands.
export async function offerRecovery() {
  document.body.dataset.recovery = 'checking';
  try {
    const store = await openJournal();
    const running = state.recorder && state.recorder.journal ? state.recorder.journal.meta.id : null;
    const left = (await store.all()).filter((r) => r.take !== running);
    const { takes } = recoverTakes(left.map((r) => new Uint8Array(r.bytes)));
    for (const take of takes) {
      let question = recoveryQuestion(take.meta.created, take.frames / take.meta.sampleRate);
      if (take.gaps.length) question += ' Fehlende Stellen sind durch Stille ersetzt.';
      if (await ask(question)) {
        const name = nextTakeName(state.takes.map((t) => t.name), 'Gerettete Aufnahme');
        await keepTake(name, take.channels, take.meta.sampleRate);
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
