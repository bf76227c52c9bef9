// Playing the current take or its selection through an <audio> element on an
// object URL of the take's stored WAV: the engine streams and seeks the Blob
// itself, so a long take plays at once without being decoded into memory.
// (Media elements cannot read the app's own URL scheme; Blob URLs they can.)

import { selectionOrAll, updateButtons } from './editor.js';
import { meterMediaElement } from './live-loudness.js';
import { failure } from './messages.js';
import { current, pause, state } from './studio-state.js';
import { showError } from './toast.js';
import { FLOAT32, readWavInfo, transcodeWav } from './wav.js';

let element = null;
// The Blob the element holds and its object URL: the current take's WAV is
// loaded as soon as the take is shown, so pressing play only seeks.
let loaded = { blob: null, url: '' };

// One element for the page, kept in the document (hidden) so it can be inspected.
function audioElement() {
  if (!element) {
    element = document.createElement('audio');
    element.id = 'player';
    element.preload = 'auto';
    element.hidden = true;
    document.body.append(element);
  }
  return element;
}

// The element's source changes only once the load before it has settled:
// swapping it while the engine still sets up the source before (as when takes
// are imported one after another) now and then deadlocked the engine's media
// pipeline, and with it the whole page.
let wanted = null; // the Blob the element is to hold
let swapping = null; // the running swap, while one runs

function settled(audio) {
  if (!audio.getAttribute('src') || audio.readyState >= 1 || audio.error) return Promise.resolve();
  return new Promise((resolve) => {
    const events = ['loadedmetadata', 'error', 'abort', 'emptied'];
    const done = () => {
      for (const e of events) audio.removeEventListener(e, done);
      clearTimeout(timer);
      resolve();
    };
    for (const e of events) audio.addEventListener(e, done);
    // A load that neither ends nor fails must not hold the element forever.
    const timer = setTimeout(done, 10000);
  });
}

// The engine now and then plays 24-bit integer WAV data far too loud: a take
// at −23 LUFS came out of the element near 0 LUFS, in about every other first
// playback. Such takes play from a 32-bit float copy, made once per stored
// version; every other take plays from its stored WAV itself.
const playable = new WeakMap(); // stored WAV → Promise of the Blob to play

function playableBlob(blob) {
  if (!playable.has(blob)) {
    const made = (async () => {
      const info = await readWavInfo(blob);
      if (!info || !info.supported || info.format.float || info.format.bits !== 24) return blob;
      return transcodeWav(blob, info, FLOAT32, { pause });
    })().catch(() => blob);
    playable.set(blob, made);
  }
  return playable.get(blob);
}

async function swapToWanted() {
  const audio = audioElement();
  while (loaded.blob !== wanted) {
    await settled(audio);
    if (loaded.blob === wanted) break;
    const blob = wanted;
    const before = loaded.url;
    if (blob) {
      const source = await playableBlob(blob);
      if (wanted !== blob) continue; // another take was shown meanwhile
      loaded = { blob, url: URL.createObjectURL(source) };
      audio.src = loaded.url;
    } else {
      loaded = { blob: null, url: '' };
      audio.removeAttribute('src');
      audio.load(); // lets go of the Blob before its URL is revoked
    }
    if (before) URL.revokeObjectURL(before);
  }
}

// Points the element at `blob` (a take's WAV) or at nothing; the URL of the
// Blob before is revoked.
export function prepareAudio(blob) {
  if (wanted === blob) return;
  stopPlayback();
  wanted = blob;
  if (!swapping) swapping = swapToWanted().finally(() => (swapping = null));
}

// Resolves once the element holds the Blob last prepared.
function audioReady() {
  return swapping || Promise.resolve();
}

export function stopPlayback() {
  const player = state.player;
  if (!player) return;
  state.player = null;
  cancelAnimationFrame(player.frame);
  if (player.stopMeter) player.stopMeter();
  const audio = player.audio;
  audio.onended = null;
  audio.onerror = null;
  audio.pause();
  if (state.waveform) state.waveform.setPlayhead(null);
  updateButtons();
}

function waitFor(audio, event) {
  return new Promise((resolve, reject) => {
    const done = () => {
      audio.removeEventListener(event, done);
      audio.removeEventListener('error', failed);
      resolve();
    };
    const failed = () => {
      audio.removeEventListener(event, done);
      audio.removeEventListener('error', failed);
      reject(mediaError(audio));
    };
    audio.addEventListener(event, done);
    audio.addEventListener('error', failed);
  });
}

function mediaError(audio) {
  const code = audio.error ? audio.error.code : 0;
  return new Error(code === 4 ? 'Das Audioformat des Takes wird nicht abgespielt.' : 'Der Take ließ sich nicht abspielen.');
}

export async function play(onlySelection) {
  const take = current();
  if (!take || !take.audio) return;
  // Without a selection to play, from the cursor (from the start when it sits at the end).
  const cursor = state.waveform ? state.waveform.cursor : 0;
  const [from, to] = onlySelection === true ? selectionOrAll(take) : [cursor < take.length ? cursor : 0, take.length];
  return playRange(from, to);
}

// Plays frames [from, to) of the current take.
export async function playRange(from, to) {
  const take = current();
  if (!take || !take.audio) return;
  stopPlayback();
  if (to <= from) return;
  prepareAudio(take.audio);
  const audio = audioElement();
  const player = { audio, frame: 0 };
  state.player = player;
  updateButtons();
  try {
    await audioReady();
    if (state.player !== player) return;
    // After the end of a take read back from storage, the engine starts a seek
    // and never finishes it; the element starts over from its source instead.
    if (audio.ended) audio.load();
    if (audio.readyState < 1) await waitFor(audio, 'loadedmetadata');
    if (state.player !== player) return;
    if (Math.abs(audio.currentTime * take.sampleRate - from) > 1) {
      audio.currentTime = from / take.sampleRate;
      await waitFor(audio, 'seeked');
    }
    if (state.player !== player) return;
    audio.onended = () => {
      if (state.player === player) stopPlayback();
    };
    audio.onerror = () => {
      if (state.player !== player) return;
      stopPlayback();
      showError(failure('Wiedergabe', mediaError(audio)));
    };
    // The element is routed through the meter before it plays: routing it
    // while it already played made the first reading now and then wrong.
    // While a punch-in records, the meter reads the microphone, not the pre-roll.
    if (!state.recorder) {
      const stop = await meterMediaElement(audio, take.channelCount);
      if (state.player !== player) {
        stop();
        return;
      }
      player.stopMeter = stop;
    }
    await audio.play();
    const end = to / take.sampleRate;
    const tick = () => {
      if (state.player !== player) return;
      const t = audio.currentTime;
      if (to < take.length && t >= end) {
        stopPlayback();
        return;
      }
      state.waveform.setPlayhead(Math.min(to, t * take.sampleRate));
      player.frame = requestAnimationFrame(tick);
    };
    player.frame = requestAnimationFrame(tick);
  } catch (error) {
    if (state.player !== player) return;
    stopPlayback();
    showError(failure('Wiedergabe', error));
  }
}
