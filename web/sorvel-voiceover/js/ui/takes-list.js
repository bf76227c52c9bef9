// The take list: loading stored takes, adding, selecting, renaming, deleting.

import { errorText, describeFormat, formatTime } from './messages.js';
import { renderEditor } from './editor.js';
import { prepareAudio, stopPlayback } from './playback.js';
import { isOldRecord, MemoryStore, migrateOldRecords, openStore } from '../model/store.js';
import { $, newId, state } from './studio-state.js';
import { decodeTakeAudio } from '../model/take-audio.js';
import { sameNameHints } from '../model/takelabels.js';
import { showError, showToast } from './toast.js';

// A take in the page: its stored metadata (see store.js) plus `audio` (the
// WAV Blob), `peaks`, and `channels`, the decoded samples, only while edited.

const KEEP_ONLY_HERE = 'Der Take bleibt bis zum Beenden erhalten – sichere ihn als WAV.';

// Stores a new audio version of `take` (already set on it) and swaps the
// in-memory Blob for the stored one. A failure keeps the take in memory.
export async function commitAudio(take, audio, dropIds = []) {
  try {
    const stored = await state.store.commitAudio(take, take.audioId, audio, dropIds);
    if (take.audio === audio.wav) {
      take.audio = stored.wav;
      // The element lets go of the copy in memory unless it is playing it.
      if (state.current === take.id && !state.player) prepareAudio(take.audio);
    }
  } catch (error) {
    showError(`„${take.name}“ konnte nicht dauerhaft gespeichert werden: ${errorText(error)}. ${KEEP_ONLY_HERE}`);
  }
}

export async function persistMeta(take) {
  try {
    await state.store.putMeta(take);
  } catch (error) {
    showError(`„${take.name}“ konnte nicht dauerhaft gespeichert werden: ${errorText(error)}. ${KEEP_ONLY_HERE}`);
  }
}

// A take that is not stored yet, holding `audio` as made by take-audio.js.
export function newTake(name, audio, { id = newId(), format = audio.format } = {}) {
  return {
    id,
    name,
    created: Date.now(),
    sampleRate: audio.sampleRate,
    length: audio.length,
    channelCount: audio.channelCount,
    format,
    saved: null,
    audioId: newId(),
    previousAudioId: null,
    audio: audio.wav,
    peaks: audio.peaks,
    channels: null,
  };
}

// `audio` as made by take-audio.js.
export async function addTake(name, audio) {
  const take = newTake(name, audio);
  state.takes.push(take);
  renderList();
  await select(take.id);
  await commitAudio(take, audio);
  return take;
}

// The samples, decoded from the stored WAV when an edit needs them.
export async function ensureChannels(take) {
  if (!take.channels) take.channels = await decodeTakeAudio(take.audio);
  return take.channels;
}

async function ensureAudio(take) {
  if (take.audio && take.peaks) return;
  const stored = await state.store.loadAudio(take.audioId);
  take.audio = stored.wav;
  take.peaks = stored.peaks;
}

export async function select(id) {
  stopPlayback();
  const take = state.takes.find((t) => t.id === id);
  if (!take) return;
  try {
    await ensureAudio(take);
  } catch (error) {
    showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
    return;
  }
  // Decoded samples of other takes are dropped: a long take's are big.
  for (const other of state.takes) if (other !== take) other.channels = null;
  state.current = id;
  renderList();
  renderEditor();
}

export function renderList() {
  const list = $('take-list');
  const hadFocus = list.contains(document.activeElement) ? document.activeElement.closest('.take')?.dataset.id : null;
  // An edit renders the list again; it stays where the user scrolled it.
  const scrolled = list.scrollTop;
  list.replaceChildren();
  const hints = sameNameHints(state.takes);
  for (const take of state.takes) list.append(takeItem(take, hints.get(take.id)));
  list.scrollTop = scrolled;
  if (hadFocus) list.querySelector(`.take[data-id="${CSS.escape(hadFocus)}"]`)?.focus({ preventScroll: true });
  $('takes-empty').hidden = state.takes.length > 0;
}

function takeItem(take, hint) {
  const li = document.createElement('li');
  li.className = `take${take.id === state.current ? ' current' : ''}`;
  li.dataset.id = take.id;
  // Reachable with Tab; Enter opens it.
  li.tabIndex = 0;
  li.setAttribute('aria-current', take.id === state.current ? 'true' : 'false');
  li.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target === li) select(take.id);
  });
  const name = document.createElement('span');
  name.className = 'take-name';
  name.textContent = take.name;
  name.title = take.name;
  const info = document.createElement('span');
  info.className = 'take-info';
  info.textContent = `${formatTime(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount, take.format)}`;
  const actions = document.createElement('span');
  actions.className = 'take-actions';
  const rename = button('Umbenennen', () => startRename(li, take), 'small');
  const remove = button('Löschen', () => confirmDelete(take), 'small');
  actions.append(rename, remove);
  li.append(name, actions, info);
  if (hint) {
    const h = document.createElement('span');
    h.className = 'take-hint';
    h.textContent = hint;
    li.append(h);
    li.setAttribute('aria-label', `${take.name} (${hint})`);
  }
  li.addEventListener('click', (e) => {
    if (!e.target.closest('button, input')) select(take.id);
  });
  return li;
}

function button(text, onClick, className = '') {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.className = className;
  b.addEventListener('click', onClick);
  return b;
}

function startRename(li, take) {
  const input = document.createElement('input');
  input.value = take.name;
  input.setAttribute('aria-label', 'Neuer Name');
  li.querySelector('.take-name').replaceWith(input);
  input.focus();
  input.select();
  let done = false;
  const finish = async (keep) => {
    if (done) return;
    done = true;
    const name = input.value.trim();
    if (keep && name && name !== take.name) {
      take.name = name;
      await persistMeta(take);
    }
    renderList();
    if (take.id === state.current) renderEditor();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') finish(true);
    if (e.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
}

function confirmDelete(take) {
  const overlay = $('confirm');
  $('confirm-text').textContent = `„${take.name}“ wirklich löschen? Das lässt sich nicht rückgängig machen. Bereits gesicherte WAV-Dateien bleiben erhalten.`;
  overlay.hidden = false;
  $('confirm-cancel').focus();
  const close = () => {
    overlay.hidden = true;
    $('confirm-ok').onclick = null;
    $('confirm-cancel').onclick = null;
  };
  $('confirm-cancel').onclick = () => {
    close();
    $('take-list').querySelector(`.take[data-id="${CSS.escape(take.id)}"]`)?.focus();
  };
  $('confirm-ok').onclick = async () => {
    close();
    try {
      await state.store.remove(take);
    } catch (error) {
      showError(`„${take.name}“ konnte nicht gelöscht werden: ${errorText(error)}`);
      return;
    }
    const index = state.takes.indexOf(take);
    state.takes = state.takes.filter((t) => t !== take);
    if (state.histories) state.histories.forget(take.id);
    if (state.current === take.id) {
      stopPlayback();
      state.current = null;
    }
    renderList();
    renderEditor();
    // Focus goes to the take that took its place, else the import.
    const items = $('take-list').querySelectorAll('.take');
    const next = items[Math.min(index, items.length - 1)];
    if (next) next.focus();
    else $('file-input').focus();
  };
}

export async function loadTakes() {
  try {
    state.store = await openStore();
  } catch (error) {
    state.store = new MemoryStore();
    showError(`Die gespeicherten Takes sind nicht erreichbar: ${errorText(error)}. Neue Takes bleiben nur bis zum Beenden erhalten.`);
  }
  try {
    const records = await state.store.list();
    if (records.some(isOldRecord)) {
      const note = showToast('Gespeicherte Takes werden in das neue Format übernommen …');
      const failed = await migrateOldRecords(state.store);
      note.remove();
      for (const { name, error } of failed) {
        showError(`„${name}“ ließ sich nicht in das neue Format übernehmen: ${errorText(error)}. Er bleibt gespeichert; beim nächsten Start wird es erneut versucht.`);
      }
    }
    state.takes = (await state.store.list())
      .filter((record) => !isOldRecord(record))
      .map((record) => ({ ...record, audio: null, peaks: null, channels: null }));
  } catch (error) {
    showError(`Die gespeicherten Takes sind nicht erreichbar: ${errorText(error)}. Neue Takes bleiben nur bis zum Beenden erhalten.`);
  }
  renderList();
  if (state.takes.length) await select(state.takes[state.takes.length - 1].id);
  else renderEditor();
}
