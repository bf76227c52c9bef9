// The take list: loading stored takes, adding, selecting, renaming, deleting.

import { errorText, describeFormat, formatTime } from './messages.js';
import { emit, on } from './events.js';
import { freeBlocks } from '../model/block-gc.js';
import { isOldRecord, isWavTake, MemoryStore, migrateOldRecords, openStore } from '../model/store.js';
import { migrateWavTakes, takeFromWav } from '../model/take-migration.js';
import { $, state } from './studio-state.js';
import { ensureBlocks, liveUses, noteStreams, persistMeta, releaseBlocks, takeFromRecord } from './take-persistence.js';
import { sameNameHints } from '../model/takelabels.js';
import { showError, showToast } from './toast.js';

// A take in the page: its stored metadata (see store.js) with `pieces` as
// piece objects (pieces.js) and `length` its frames. Its audio stays in the
// store's blocks; what is shown comes from the blocks' statistics.

// Adds a take: either one a TakeWriter stored already, or audio made by
// take-audio.js ({ wav, ... }), which is written into blocks first.
export async function addTake(name, audio) {
  let record = audio;
  if (!audio.pieces) {
    try {
      record = await takeFromWav(state.store, audio.wav, { name, take: { format: audio.format } });
    } catch (error) {
      showError(`„${name}“ konnte nicht gespeichert werden: ${errorText(error)}`);
      return null;
    }
  }
  const take = takeFromRecord(record);
  noteStreams(take.pieces);
  // Listed only once it is open: whoever sees the name may act on it.
  await ensureBlocks(take);
  state.takes.push(take);
  await select(take.id);
  return take;
}

export async function select(id) {
  emit('stop');
  const take = state.takes.find((t) => t.id === id);
  if (!take) return;
  try {
    await ensureBlocks(take);
  } catch (error) {
    showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
    return;
  }
  state.current = id;
  renderList();
  emit('take');
}

// The item shown for each take, with what it shows: an edit changes one
// take's length, and only that item is made again, in its place. A new list
// of items, and the scroll position read and set again, would have the page
// laid out in the edit's task and the whole list again at its frame.
const shownItems = new WeakMap(); // take -> { li, shows }

const shows = (take, hint) =>
  [take.name, take.length, take.sampleRate, take.channelCount, JSON.stringify(take.format ?? null), take.id === state.current, hint ?? ''].join('\n');

// The take the list last showed as current: when another becomes current (a
// switch by keys, an import, a recording), its item is scrolled into view;
// otherwise the list stays where the user scrolled it.
let shownCurrent = null;

export function renderList() {
  fillList();
  if (state.current === shownCurrent) return;
  shownCurrent = state.current;
  const item = shownCurrent == null ? null : $('take-list').querySelector(`.take[data-id="${CSS.escape(String(shownCurrent))}"]`);
  if (item) item.scrollIntoView({ block: 'nearest' });
}

function fillList() {
  const list = $('take-list');
  const children = list.children;
  const hints = sameNameHints(state.takes);
  const same = children.length === state.takes.length && state.takes.every((take, i) => shownItems.get(take)?.li === children[i]);
  if (same) {
    for (const take of state.takes) {
      const hint = hints.get(take.id);
      const kept = shownItems.get(take);
      const now = shows(take, hint);
      if (kept.shows === now) continue;
      const focused = kept.li.contains(document.activeElement);
      const li = takeItem(take, hint);
      kept.li.replaceWith(li);
      shownItems.set(take, { li, shows: now });
      if (focused) li.focus({ preventScroll: true });
    }
    return;
  }
  const hadFocus = list.contains(document.activeElement) ? document.activeElement.closest('.take')?.dataset.id : null;
  // Takes added or gone: the list stays where the user scrolled it.
  const scrolled = list.scrollTop;
  list.replaceChildren();
  for (const take of state.takes) {
    const hint = hints.get(take.id);
    const li = takeItem(take, hint);
    shownItems.set(take, { li, shows: shows(take, hint) });
    list.append(li);
  }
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
    // The item holds the input now: made again, whatever the name.
    shownItems.delete(take);
    renderList();
    if (take.id === state.current) emit('take');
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
    releaseBlocks();
    if (state.current === take.id) {
      emit('stop');
      state.current = null;
    }
    renderList();
    emit('take');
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
    if (records.some((r) => isOldRecord(r) || isWavTake(r))) {
      const note = showToast('Gespeicherte Takes werden in das neue Format übernommen …');
      const failed = [...(await migrateOldRecords(state.store)), ...(await migrateWavTakes(state.store))];
      note.remove();
      for (const { name, error } of failed) {
        showError(`„${name}“ ließ sich nicht in das neue Format übernehmen: ${errorText(error)}. Er bleibt gespeichert; beim nächsten Start wird es erneut versucht.`);
      }
    }
    state.takes = (await state.store.list()).filter((r) => Array.isArray(r.pieces) && r.pieces.length).map(takeFromRecord);
    // Before anything writes: blocks no stored take reads are what a kill
    // left behind (an unfinished import, an edit's old audio).
    await freeBlocks(state.store, liveUses()).catch(() => {});
    for (const take of state.takes) noteStreams(take.pieces);
  } catch (error) {
    showError(`Die gespeicherten Takes sind nicht erreichbar: ${errorText(error)}. Neue Takes bleiben nur bis zum Beenden erhalten.`);
  }
  renderList();
  if (state.takes.length) await select(state.takes[state.takes.length - 1].id);
  else emit('take');
}

// Other controllers add takes (a split) or change names; the list follows.
on('list', () => renderList());
