// The record button: opening the microphone, the level meter, the new take.

import { peak, SILENCE_PEAK } from './dsp.js';
import { formatTime, microphoneError, nextTakeName } from './messages.js';
import { stopPlayback } from './playback.js';
import { Recorder } from './recorder.js';
import { $, pause, state } from './studio-state.js';
import { audioFromChannels } from './take-audio.js';
import { addTake } from './takes-list.js';
import { showError } from './toast.js';

let meterFrame = 0;

export async function toggleRecording() {
  const active = state.recorder;
  if (active) {
    // Opening the microphone can take seconds; a second press cancels it.
    if (active.starting) active.cancelled = true;
    else await finishRecording();
    return;
  }
  if (state.busy) return;
  stopPlayback();
  const recorder = new Recorder({ onLevel: (p) => (recorder.level = p) });
  recorder.level = 0;
  recorder.starting = true;
  state.recorder = recorder;
  setRecordingUi('starting');
  try {
    await recorder.start();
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
  setRecordingUi('recording');
  const tick = () => {
    if (state.recorder !== recorder) return;
    $('rec-time').textContent = formatTime(recorder.seconds);
    const db = recorder.level > 0 ? 20 * Math.log10(recorder.level) : -60;
    $('meter-fill').style.width = `${Math.max(0, Math.min(100, ((db + 60) / 60) * 100))}%`;
    meterFrame = requestAnimationFrame(tick);
  };
  meterFrame = requestAnimationFrame(tick);
}

async function finishRecording() {
  const recorder = state.recorder;
  state.recorder = null;
  cancelAnimationFrame(meterFrame);
  const { channels, sampleRate } = recorder.stop();
  setRecordingUi('');
  if (!channels[0].length) {
    showError('Die Aufnahme ist leer: Vom Mikrofon kam kein Ton an.');
    return;
  }
  const name = nextTakeName(state.takes.map((t) => t.name));
  await addTake(name, await audioFromChannels(channels, sampleRate, { pause }));
  if (peak(channels) < SILENCE_PEAK) {
    showError(`„${name}“ ist stumm – das Mikrofon hat nur Stille geliefert. Prüfe Eingang und Pegel. Der Take wurde trotzdem behalten.`);
  }
}

// phase: '' (idle), 'starting' (opening the microphone) or 'recording'.
function setRecordingUi(phase) {
  const b = $('record');
  b.setAttribute('aria-pressed', String(phase !== ''));
  b.querySelector('.record-label').textContent =
    phase === 'starting' ? 'Öffne Mikro …' : phase === 'recording' ? 'Stopp' : 'Aufnehmen';
  document.body.classList.toggle('recording', phase === 'recording');
  document.body.dataset.recorder = phase;
  if (phase !== 'recording') $('meter-fill').style.width = '0%';
  if (phase === 'starting') $('rec-time').textContent = formatTime(0);
}
