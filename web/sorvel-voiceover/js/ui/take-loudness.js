// The current take's loudness in the editor: measured in slices with a
// progress bar, once per audio version, and kept with the take's metadata so
// opening it again shows the stored values. An edit makes a new version and
// thereby a new measurement.

import { measureLoudnessInSlices } from '../audio/loudness.js';
import { loudnessParts } from './loudness-text.js';
import { errorText } from './messages.js';
import { $, current, pause } from './studio-state.js';
import { measureTakeAudio } from '../model/take-audio.js';
import { persistMeta } from './takes-list.js';

let running = null; // { take, audioId } being measured

export function cachedLoudness(take) {
  return take && take.loudness && take.loudness.audioId === take.audioId ? take.loudness : null;
}

function show(take, m) {
  const box = $('take-loudness');
  if (!box) return;
  box.dataset.state = m ? 'measured' : 'measuring';
  const parts = m ? loudnessParts(m) : { integrated: '…', range: '…', truePeak: '…' };
  $('loudness-integrated').textContent = parts.integrated;
  $('loudness-range').textContent = parts.range;
  $('loudness-truepeak').textContent = parts.truePeak;
  $('loudness-progress').hidden = Boolean(m);
}

// Called whenever the editor shows a take.
export function renderLoudness() {
  const take = current();
  if (!take) return;
  const cached = cachedLoudness(take);
  if (cached) {
    show(take, cached);
    return;
  }
  show(take, null);
  if (running && running.take === take && running.audioId === take.audioId) return;
  measure(take);
}

async function measure(take) {
  const job = { take, audioId: take.audioId };
  running = job;
  const bar = $('loudness-progress');
  const stale = () => running !== job || take.audioId !== job.audioId;
  const progress = (f) => {
    if (!stale() && current() === take) bar.value = f;
  };
  bar.value = 0;
  try {
    // Yields to the page between slices; a newer job makes the old one stop.
    const pauseOrStop = async () => {
      await pause();
      if (stale()) throw new DOMException('überholt', 'AbortError');
    };
    // Samples already in memory are measured there; a stored take is read
    // slice by slice, never decoded whole.
    const m = take.channels
      ? await measureLoudnessInSlices(take.channels, take.sampleRate, { pause: pauseOrStop, progress })
      : await measureTakeAudio(take.audio, { pause: pauseOrStop, progress });
    take.loudness = { audioId: job.audioId, integrated: m.integrated, range: m.range, truePeak: m.truePeak };
    if (current() === take) show(take, take.loudness);
    await persistMeta(take);
  } catch (error) {
    if (stale() || (error && error.name === 'AbortError')) return;
    const box = $('take-loudness');
    if (box && current() === take) {
      box.dataset.state = 'failed';
      $('loudness-integrated').textContent = 'nicht messbar';
      $('loudness-progress').hidden = true;
      box.title = errorText(error);
    }
  } finally {
    if (running === job) running = null;
    // A take opened while this one was measured gets its turn now.
    const now = current();
    if (now && now !== take && !cachedLoudness(now) && !running) renderLoudness();
  }
}

// Where an edit measured its own result (the loudness match does), that
// measurement is stored at once instead of measuring again.
export function setMeasuredLoudness(take, m) {
  take.loudness = { audioId: take.audioId, integrated: m.integrated, range: m.range, truePeak: m.truePeak };
}
