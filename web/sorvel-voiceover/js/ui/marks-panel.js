// The current take's markers as a list under the export choice: each with
// its time (a button that puts the cursor there) and its name, edited in
// place. An empty name gives the marker back its default "Marke N". Names
// are text from the user: they reach the page through textContent and
// input values only.

import { historyOf, updateButtons } from './editor.js';
import { emit, on } from './events.js';
import { defaultMarkerName, MAX_NAME_LENGTH, renameMarker } from '../model/markers.js';
import { $, current, state } from './studio-state.js';
import { persistMeta } from './take-persistence.js';
import { formatTime, markerNear } from './timeline.js';
import { showError } from './toast.js';

let shown = null; // what the list shows: take id, frames and names

function shownKey(take) {
  return take ? JSON.stringify([take.id, take.sampleRate, take.markers || []]) : null;
}

// Rebuilds the list where the markers changed; unchanged, it is left alone
// so a name being typed is not lost.
export function renderMarks() {
  const take = current();
  const key = shownKey(take);
  if (key === shown) return;
  shown = key;
  const markers = (take && take.markers) || [];
  const list = $('marks-list');
  // A field or button of the list that had the focus keeps it in its row.
  const focused = list.contains(document.activeElement) ? document.activeElement : null;
  const row = focused ? [...list.children].indexOf(focused.closest('li')) : -1;
  $('marks-summary').textContent = markers.length ? `Marken (${markers.length})` : 'Marken';
  $('marks-empty').hidden = markers.length > 0;
  list.replaceChildren(...markers.map((m, i) => markRow(take, m, i)));
  const again = row >= 0 && list.children[Math.min(row, list.children.length - 1)];
  if (again) again.querySelector(focused.tagName === 'INPUT' ? 'input' : 'button').focus();
}

function markRow(take, marker, index) {
  const li = document.createElement('li');
  const time = document.createElement('button');
  time.type = 'button';
  time.className = 'mark-time';
  time.textContent = formatTime(marker.frame / take.sampleRate);
  time.title = 'Cursor zur Marke';
  time.addEventListener('click', () => {
    if (current() === take) state.waveform.setCursor(marker.frame);
  });
  const name = document.createElement('input');
  name.type = 'text';
  name.className = 'mark-name';
  name.maxLength = MAX_NAME_LENGTH;
  name.spellcheck = false;
  name.autocomplete = 'off';
  name.value = marker.name;
  name.placeholder = defaultMarkerName(index);
  name.setAttribute('aria-label', `Name der Marke bei ${time.textContent}`);
  name.addEventListener('change', () => rename(take, marker.frame, name.value));
  name.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      rename(take, marker.frame, name.value);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      name.value = marker.name;
      $('wave').focus();
    }
  });
  li.append(time, name);
  return li;
}

// Renames the take's marker at `frame` (found again by its frame: an edit
// may have come between) and stores the take. The rename is a step of the
// take's undo history of its own (the audio stays as it is), so undoing an
// edit made before it brings back the markers as they were then, and undoing
// the rename itself gives the old name back.
function rename(take, frame, text) {
  const markers = take.markers || [];
  const index = markers.findIndex((m) => m.frame === frame);
  if (index < 0) return;
  const renamed = renameMarker(markers, index, text);
  if (renamed === markers) return;
  const shown = current() === take;
  const view = shown ? { selection: state.waveform.selection, cursor: state.waveform.cursor } : null;
  historyOf(take).push({
    label: 'Marke umbenennen', before: take.pieces, after: take.pieces, markersBefore: markers, markersAfter: renamed, viewBefore: view, viewAfter: view,
  });
  take.markers = renamed;
  if (shown) state.waveform.setMarkers(renamed);
  persistMeta(take);
  renderMarks();
  updateButtons();
  emit('saved');
}

// F2: the list opens with the name of the marker nearest the cursor focused.
export function focusMarkNearCursor() {
  const take = current();
  const markers = (take && take.markers) || [];
  if (!markers.length) {
    showError('Keine Marke zum Benennen – setze eine mit M.');
    return;
  }
  const index = markerNear(markers, state.waveform.cursor, Infinity);
  renderMarks();
  $('marks').open = true;
  const input = $('marks-list').children[index]?.querySelector('input');
  if (input) {
    input.focus();
    input.select();
  }
}

on('take', renderMarks);
on('markers', renderMarks);
