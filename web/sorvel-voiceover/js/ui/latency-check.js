// "Latenz messen": plays the test signal through the output while the open
// input records, finds it in the recording and keeps the round trip for
// this input and output. Without a way back from the output to the input
// nothing is found, and nothing is kept.

import { findSignal, roundTripSeconds, RoundTripError, testSignal, UNCLEAR_SIGNAL } from '../audio/round-trip.js';
import { clampRoundTripMs } from '../model/punch-roll.js';
import { setInputLocked } from './input-panel.js';
import { errorText, microphoneError } from './messages.js';
import { keepRoundTrip } from './record-options.js';
import { openInput } from './recording.js';
import { stopPlayback } from './playback.js';
import { $, state } from './studio-state.js';
import { showError, showToast } from './toast.js';
import { updateButtons } from './editor.js';

// The signal starts this long after the capture, so the capture's start
// is surely before it; the input listens this long after the signal ends.
const LEAD_SECONDS = 0.3;
const LISTEN_SECONDS = 1.2;
// A freshly opened input was seen to deliver nothing real for about its
// first second: the signal waits until the input is this old.
const SETTLE_SECONDS = 1.5;
// A signal heard but not clearly (a stream just starting, a slip) is tried
// again; one not heard at all is not.
const TRIES = 3;

// Resolves with the round trip in seconds; throws RoundTripError (German)
// when the signal is not found.
export async function measureRoundTrip(input) {
  const context = input.context;
  const signal = testSignal(context.sampleRate);
  // The microphone heard through the output would find itself, or howl.
  const monitoring = input.monitoring;
  input.setMonitoring(false);
  const young = (input.openedAt ?? 0) + SETTLE_SECONDS - context.currentTime;
  if (young > 0) await new Promise((resolve) => setTimeout(resolve, young * 1000));
  const node = context.createBufferSource();
  let take = 0;
  try {
    take = input.startTake({ samples: true, sampleRate: input.graphRate });
    const buffer = context.createBuffer(1, signal.samples.length, context.sampleRate);
    buffer.copyToChannel(signal.samples, 0);
    node.buffer = buffer;
    node.connect(context.destination);
    const playedAt = context.currentTime + LEAD_SECONDS;
    node.start(playedAt);
    const until = playedAt + signal.samples.length / context.sampleRate + LISTEN_SECONDS;
    while (context.currentTime < until) await new Promise((resolve) => setTimeout(resolve, 50));
    const result = await input.stopTake();
    take = 0;
    if (!result.frames || result.startTime == null) throw new RoundTripError('Vom Eingang kam während der Messung kein Ton an.');
    // Taken at the graph's rate: the engine's quanta are 128 of its frames.
    const { frame } = findSignal(result.channels[0], signal, { quantum: 128 });
    return roundTripSeconds({ frame, playedAt, captureStart: result.startTime, sampleRate: result.sampleRate });
  } finally {
    if (take && input.take === take) input.stopTake().catch(() => {});
    node.disconnect();
    input.setMonitoring(monitoring);
  }
}

async function measure() {
  if (state.recorder || state.calibrating) return;
  stopPlayback();
  state.calibrating = true;
  document.body.dataset.roundTripCheck = 'running';
  document.body.dataset.roundTripError = '';
  const button = $('round-trip-measure');
  button.textContent = 'Misst …';
  // The input measured stays the input until the figure is kept for it.
  setInputLocked(true);
  updateButtons();
  try {
    let input;
    try {
      input = await openInput();
    } catch (error) {
      document.body.dataset.roundTripError = microphoneError(error);
      showError(document.body.dataset.roundTripError);
      return;
    }
    let seconds;
    for (let attempt = 1; ; attempt++) {
      try {
        seconds = await measureRoundTrip(input);
        break;
      } catch (error) {
        if (!(error instanceof RoundTripError) || error.message !== UNCLEAR_SIGNAL || attempt === TRIES) throw error;
      }
    }
    const ms = clampRoundTripMs(seconds * 1000);
    if (ms === null || seconds < 0 || ms !== Math.round(seconds * 1000)) {
      throw new RoundTripError(`Die Messung ergab keine brauchbare Latenz (${Math.round(seconds * 1000)} ms) – nichts übernommen.`);
    }
    keepRoundTrip(ms, true);
    showToast(`Latenz gemessen: ${ms} ms.`);
  } catch (error) {
    const text = error instanceof RoundTripError ? error.message : `Die Latenz ließ sich nicht messen: ${errorText(error)}`;
    $('round-trip-note').textContent = 'Messung fehlgeschlagen';
    document.body.dataset.roundTripError = text;
    showError(text);
  } finally {
    state.calibrating = false;
    document.body.dataset.roundTripCheck = 'done';
    button.textContent = 'Latenz messen';
    setInputLocked(false);
    updateButtons();
  }
}

export function wireLatencyCheck() {
  $('round-trip-measure').addEventListener('click', measure);
}
