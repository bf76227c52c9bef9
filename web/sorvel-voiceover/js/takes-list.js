// The take list: loading stored takes, adding, selecting, renaming, deleting.

import { errorText, describeFormat, formatTime } from './messages.js';
import { renderEditor } from './editor.js';
import { stopPlayback } from './playback.js';
import { openStore, readChannels } from './store.js';
import { $, newId, state } from './studio-state.js';
import { showError } from './toast.js';

export async function persist(take) {
  if (!state.store) return;
  try {
    await state.store.put(take);
  } catch (error) {
    showError(`„${take.name}“ konnte nicht dauerhaft gespeichert werden: ${errorText(error)}. Der Take bleibt bis zum Beenden erhalten – sichere ihn als WAV.`);
  }
}

export async function addTake(name, channels, sampleRate) {
  const take = {
    id: newId(),
    name,
    created: Date.now(),
    sampleRate,
    length: channels[0].length,
    channelCount: channels.length,
    saved: null,
    channels,
  };
  state.takes.push(take);
  renderList();
  await select(take.id);
  await persist(take);
  return take;
}

export async function ensureChannels(take) {
  if (!take.channels) take.channels = await readChannels(take.record);
  return take.channels;
}

export async function select(id) {
  stopPlayback();
  const take = state.takes.find((t) => t.id === id);
  if (!take) return;
  try {
    await ensureChannels(take);
  } catch (error) {
    showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
    return;
  }
  state.current = id;
  if (state.undo && state.undo.id !== id) state.undo = null;
  renderList();
  renderEditor();
}

export function renderList() {
  const list = $('take-list');
  list.replaceChildren();
  for (const take of state.takes) list.append(takeItem(take));
  $('takes-empty').hidden = state.takes.length > 0;
}

function takeItem(take) {
  const li = document.createElement('li');
  li.className = `take${take.id === state.current ? ' current' : ''}`;
  li.dataset.id = take.id;
  const name = document.createElement('span');
  name.className = 'take-name';
  name.textContent = take.name;
  name.title = take.name;
  const info = document.createElement('span');
  info.className = 'take-info';
  info.textContent = `${formatTime(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount)}`;
  const actions = document.createElement('span');
  actions.className = 'take-actions';
  const rename = button('Umbenennen', () => startRename(li, take), 'small');
  const remove = button('Löschen', () => confirmDelete(take), 'small');
  actions.append(rename, remove);
  li.append(name, actions, info);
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
      if (take.channels) await persist(take);
      else await persistRecordOnly(take);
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

async function persistRecordOnly(take) {
  try {
    await ensureChannels(take);
  } catch (error) {
    showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
    return;
  }
  await persist(take);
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
  $('confirm-cancel').onclick = close;
  $('confirm-ok').onclick = async () => {
    close();
    try {
      if (state.store) await state.store.remove(take.id);
    } catch (error) {
      showError(`„${take.name}“ konnte nicht gelöscht werden: ${errorText(error)}`);
      return;
    }
    state.takes = state.takes.filter((t) => t !== take);
    if (state.current === take.id) {
      stopPlayback();
      state.current = null;
      state.undo = null;
    }
    renderList();
    renderEditor();
  };
}

export async function loadTakes() {
  try {
    state.store = await openStore();
    const records = await state.store.list();
    state.takes = records.map((record) => ({
      id: record.id,
      name: record.name,
      created: record.created,
      sampleRate: record.sampleRate,
      length: record.length,
      channelCount: record.channelCount,
      saved: record.saved,
      record,
    }));
  } catch (error) {
    showError(`Die gespeicherten Takes sind nicht erreichbar: ${errorText(error)}. Neue Takes bleiben nur bis zum Beenden erhalten.`);
  }
  renderList();
  if (state.takes.length) await select(state.takes[state.takes.length - 1].id);
  else renderEditor();
}
