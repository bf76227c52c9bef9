// "Hörbuch-Prüfung": the audiobook platforms' requirements against the
// current take, and "Für Hörbuch vorbereiten" as one undoable edit.

import { audiobookCheck } from '../audio/audiobook-check.js';
import { audiobookLineText, unfixableText } from './audiobook-text.js';
import { applyEdit } from './editor.js';
import { on } from './events.js';
import { errorText } from './messages.js';
import { $, current, pause, state } from './studio-state.js';
import { cachedLoudness } from './take-loudness.js';
import { showError, showToast } from './toast.js';
import { totalFrames } from '../model/pieces.js';
import { measureTake } from '../model/take-measure.js';
import { storedLevelProfile } from '../model/take-levels.js';
import { blockCache, blockIdsOfPieces } from '../model/take-reader.js';
import { statsReady } from '../model/block-stats-jobs.js';
import { piecesKey } from '../model/take-writer.js';
import { cancelLevelJob, isCancel, measureLevels, runLevelJob } from './level-job.js';

// The level profile of each piece list, kept while the app runs.
const profiles = new Map(); // piecesKey → profile

// { profile, truePeak } of the take as it is: its level profile from its
// blocks' stored levels (or, for blocks written before they kept them,
// measured in the level worker with the progress bar), its true peak from its loudness.
async function measured(take) {
  const key = piecesKey(take.pieces);
  // Records stored before the sample peak was kept with the loudness measure again.
  const cached = cachedLoudness(take);
  const loudness = cached && typeof cached.samplePeak === 'number' ? cached : await measureTake(state.store, take);
  const known = profiles.get(key) || (await storedProfile(take, loudness));
  if (known) {
    profiles.set(key, known);
    return { profile: known, truePeak: loudness.truePeak };
  }
  const bar = $('audiobook-progress');
  bar.hidden = false;
  bar.value = 0;
  try {
    const { profile } = await measureLevels(take, (f) => (bar.value = f));
    profiles.set(key, profile);
    return { profile, truePeak: loudness.truePeak };
  } finally {
    bar.hidden = true;
  }
}

// The level profile from the blocks' statistics, or null.
async function storedProfile(take, loudness) {
  if (!state.store) return null;
  const blocks = blockCache(state.store);
  await statsReady(state.store, blockIdsOfPieces(take.pieces, take.sampleRate));
  return storedLevelProfile(take.pieces, take, (id) => blocks.get(id), loudness.samplePeak, pause);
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
  const bar = $('audiobook-progress');
  bar.value = 0;
  bar.hidden = false;
  $('audiobook-cancel').hidden = false;
  try {
    await applyEdit(async (t) => {
      const loudness = cachedLoudness(t);
      try {
        result = await runLevelJob({ kind: 'prepare', take: t, truePeak: loudness ? loudness.truePeak : null }, (f) => (bar.value = f));
      } catch (error) {
        if (!isCancel(error)) throw error;
        showToast('Vorbereitung abgebrochen – der Take ist unverändert.');
        return null;
      }
      // The check after it reads the levels the preparation measured. Keying
      // a limited take's pieces is a task of its own, apart from unpacking them.
      await pause();
      if (result.profile) profiles.set(piecesKey(result.pieces), result.profile);
      // Markers stay on their words when room tone is added or cut at the head.
      const length = totalFrames(result.pieces);
      const markers = (t.markers || []).map((m) => ({ ...m, frame: m.frame + result.shift })).filter((m) => m.frame > 0 && m.frame < length);
      return { pieces: result.pieces, markers, loudness: result.loudness };
    }, 'Für Hörbuch vorbereiten');
  } finally {
    bar.hidden = true;
    $('audiobook-cancel').hidden = true;
  }
  if (!result || current() !== take) return;
  const rest = unfixableText(result.unfixable);
  if (rest) showError(`Für Hörbuch vorbereitet, aber: ${rest}`);
  else showToast('Für Hörbuch vorbereitet: alle Anforderungen erfüllt.', 'ok');
  render();
}

export function wireAudiobookCheck() {
  on('take', render);
  $('audiobook-check').addEventListener('click', toggle);
  $('audiobook-close').addEventListener('click', () => ($('audiobook-panel').hidden = true));
  $('audiobook-prepare').addEventListener('click', prepare);
  $('audiobook-cancel').addEventListener('click', cancelLevelJob);
}
