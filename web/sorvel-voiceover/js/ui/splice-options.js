// The studio's settings for splices, remembered across starts: the crossfade
// length at every splice (read by every reader of a take, splice-fades.js),
// snapping edit edges to zero crossings, and "Stille" as room tone.

import { clampSpliceFade, DEFAULT_SPLICE_FADE_MS, MAX_SPLICE_FADE_MS, setSpliceFade, spliceFadeMs } from '../model/splice-fades.js';
import { emit } from './events.js';
import { remember, remembered } from './remembered.js';
import { $ } from './studio-state.js';

const FADE_KEY = 'sorvel.spliceFade';
const SNAP_KEY = 'sorvel.snapToZero';
const ROOM_TONE_KEY = 'sorvel.silenceRoomTone';

export const snapToZero = () => $('snap-zero').checked;
export const silenceAsRoomTone = () => $('silence-room-tone').checked;

export function wireSpliceOptions() {
  const stored = remembered(FADE_KEY);
  setSpliceFade(stored === null ? DEFAULT_SPLICE_FADE_MS : stored);
  const fade = $('splice-fade');
  fade.max = String(MAX_SPLICE_FADE_MS);
  fade.value = String(spliceFadeMs());
  fade.addEventListener('change', () => {
    const ms = clampSpliceFade(fade.value);
    setSpliceFade(ms);
    fade.value = String(ms);
    remember(FADE_KEY, ms);
    // The waveform and the loudness read the take anew.
    emit('take');
  });
  for (const [id, key] of [['snap-zero', SNAP_KEY], ['silence-room-tone', ROOM_TONE_KEY]]) {
    $(id).checked = remembered(key) === 'true';
    $(id).addEventListener('change', () => remember(key, $(id).checked));
  }
}
