// "Hörbuch-Prüfung": the audiobook platforms' requirements against the
// current take, and "Für Hörbuch vorbereiten" as one undoable edit.

import { audiobookCheck, LevelProfile, prepareForAudiobook } from '../audio/audiobook-check.js';
import { LoudnessMeasurement } from '../audio/loudness.js';
import { readWavInfo, wavSlices } from '../audio/wav.js';
import { audiobookLineText, unfixableText } from './audiobook-text.js';
import { applyEdit } from './editor.js';
import { errorText } from './messages.js';
import { $, current, pause, state } from './studio-state.js';
import { cachedLoudness } from './take-loudness.js';
import { showError, showToast } from './toast.js';

// The level profile of each audio version, kept while the app runs.
const profiles = new Map(); // audioId → profile

// { profile, truePeak } of the take's current audio: from memory where the
// take is loaded, else read slice by slice with the progress bar.
async function measured(take) {
  const loudness = cachedLoudness(take);
  const known = profiles.get(take.audioId);
  if (known && loudness) return { profile: known, truePeak: loudness.truePeak };
  const bar = $('audiobook-progress');
  bar.hidden = false;
  bar.value = 0;
  try {
    let profile;
    let truePeak = loudness ? loudness.truePeak : null;
    if (take.channels) {
      profile = new LevelProfile(take.sampleRate, take.channels.length);
      profile.push(take.channels);
      profile = profile.finish();
    } else {
      const info = await readWavInfo(take.audio);
      if (!info || !info.supported) throw new Error('Die gespeicherten Audiodaten des Takes sind beschädigt.');
      const levels = new LevelProfile(info.sampleRate, info.channelCount);
      const m = truePeak === null ? new LoudnessMeasurement(info.sampleRate, info.channelCount) : null;
      for await (const { to, channels } of wavSlices(take.audio, info)) {
        levels.push(channels);
        if (m) m.push(channels);
        bar.value = to / info.frames;
        await pause();
      }
      profile = levels.finish();
      if (m) truePeak = m.finish().truePeak;
    }
    if (truePeak === null) {
      const m = new LoudnessMeasurement(take.sampleRate, take.channels.length);
      m.push(take.channels);
      truePeak = m.finish().truePeak;
    }
    profiles.set(take.audioId, profile);
    return { profile, truePeak };
  } finally {
    bar.hidden = true;
  }
}

let request = 0;

async function render() {
  const take = current();
  const list = $('audiobook-lines');
  if (!take || $('audiobook-panel').hidden) return;
  const mine = ++request;
  list.replaceChildren();
  $('audiobook-summary').textContent = 'Wird gemessen …';
  try {
    const { profile, truePeak } = await measured(take);
    if (mine !== request || current() !== take) return;
    const lines = audiobookCheck(profile, truePeak);
    for (const line of lines) {
      const text = audiobookLineText(line);
      const li = document.createElement('li');
      li.dataset.id = line.id;
      li.dataset.pass = String(line.pass);
      for (const [cls, value] of [['check-label', text.label], ['check-value', text.value], ['check-need', text.need], ['check-verdict', text.verdict]]) {
        const span = document.createElement('span');
        span.className = cls;
        span.textContent = value;
        li.append(span);
      }
      list.append(li);
    }
    const short = lines.filter((l) => !l.pass).length;
    $('audiobook-summary').textContent = short ? `${short} von ${lines.length} Anforderungen nicht erfüllt.` : 'Alle Anforderungen erfüllt.';
  } catch (error) {
    if (mine === request) $('audiobook-summary').textContent = `Nicht messbar: ${errorText(error)}`;
  }
}

function toggle() {
  const panel = $('audiobook-panel');
  panel.hidden = !panel.hidden;
  if (!panel.hidden) render();
}

async function prepare() {
  const take = current();
  if (!take || state.busy) return;
  let result = null;
  await applyEdit(async (t) => {
    const loudness = cachedLoudness(t);
    await pause();
    result = prepareForAudiobook(t.channels, t.sampleRate, loudness ? loudness.truePeak : null);
    return { channels: result.channels };
  }, 'Für Hörbuch vorbereiten');
  if (!result || current() !== take) return;
  const rest = unfixableText(result.unfixable);
  if (rest) showError(`Für Hörbuch vorbereitet, aber: ${rest}`);
  else showToast('Für Hörbuch vorbereitet: alle Anforderungen erfüllt.', 'ok');
  render();
}

// Called whenever the editor shows a take or its audio changes.
export function renderAudiobookCheck() {
  render();
}

export function wireAudiobookCheck() {
  $('audiobook-check').addEventListener('click', toggle);
  $('audiobook-close').addEventListener('click', () => ($('audiobook-panel').hidden = true));
  $('audiobook-prepare').addEventListener('click', prepare);
}
