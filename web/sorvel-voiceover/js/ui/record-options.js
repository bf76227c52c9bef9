// The recording settings by the input, remembered across starts: the
// pre-roll that punch-and-roll plays before the cursor, whether the
// microphone is heard through the output while the input is open, and the
// round trip from the output back to the input that punches leave out
// (measured by "Latenz messen" or typed in), kept for each input and output.

import { clampPreRoll, clampRoundTripMs, latencyPair, MAX_PRE_ROLL_SECONDS, MAX_ROUND_TRIP_MS, parseRoundTrips } from '../model/punch-roll.js';
import { rememberedInput } from './input-panel.js';
import { remember, remembered } from './remembered.js';
import { $, state } from './studio-state.js';

const PRE_ROLL_KEY = 'sorvel.preRoll';
const MONITOR_KEY = 'sorvel.monitorInput';
const ROUND_TRIP_KEY = 'sorvel.roundTrips';

export const preRollSeconds = () => clampPreRoll($('pre-roll').value);
export const monitoringOn = () => $('monitor-input').checked;

// The pair the figure belongs to: the input as chosen (the system's default
// is "Standard", before and after it is open, whatever its name), and the
// context's output (its default unless the engine can name another). An
// open input that is not the chosen one (it was missing) counts as the default.
function currentPair() {
  const input = state.input;
  const chosen = rememberedInput();
  let device = chosen;
  if (input && input.open && chosen) {
    const same = input.device.id === chosen.id || (chosen.label && input.device.label === chosen.label);
    if (!same) device = null;
  }
  const sink = input && input.context && typeof input.context.sinkId === 'string' ? input.context.sinkId : '';
  return latencyPair(device, sink);
}

// The round trip in seconds for the open input and output, or null when
// none was measured or set (the engine's own figures are used then).
export function roundTripSeconds() {
  const entry = parseRoundTrips(remembered(ROUND_TRIP_KEY))[currentPair()];
  return entry ? entry.ms / 1000 : null;
}

// Keeps `ms` (null: none) for the current pair and shows it.
export function keepRoundTrip(ms, measured) {
  const all = parseRoundTrips(remembered(ROUND_TRIP_KEY));
  const pair = currentPair();
  if (ms === null) delete all[pair];
  else all[pair] = { ms, measured };
  remember(ROUND_TRIP_KEY, JSON.stringify(all));
  showRoundTrip();
}

// The field and its note follow the pair (called when an input opens).
export function showRoundTrip() {
  const entry = parseRoundTrips(remembered(ROUND_TRIP_KEY))[currentPair()];
  const field = $('round-trip');
  if (document.activeElement !== field) field.value = entry ? String(entry.ms) : '';
  $('round-trip-note').textContent = !entry ? 'nicht gemessen' : entry.measured ? 'gemessen' : 'von Hand';
  document.body.dataset.roundTrip = entry ? String(entry.ms) : '';
}

export function wireRecordOptions() {
  const preRoll = $('pre-roll');
  preRoll.max = String(MAX_PRE_ROLL_SECONDS);
  preRoll.value = String(clampPreRoll(remembered(PRE_ROLL_KEY)));
  preRoll.addEventListener('change', () => {
    const seconds = clampPreRoll(preRoll.value);
    preRoll.value = String(seconds);
    remember(PRE_ROLL_KEY, seconds);
  });
  const monitor = $('monitor-input');
  monitor.checked = remembered(MONITOR_KEY) === 'true';
  monitor.addEventListener('change', () => {
    remember(MONITOR_KEY, monitor.checked);
    if (state.input) state.input.setMonitoring(monitor.checked);
  });
  const roundTrip = $('round-trip');
  roundTrip.max = String(MAX_ROUND_TRIP_MS);
  roundTrip.addEventListener('change', () => {
    keepRoundTrip(clampRoundTripMs(roundTrip.value), false);
    const entry = roundTripSeconds();
    roundTrip.value = entry === null ? '' : String(Math.round(entry * 1000));
  });
  // Another input chosen: its own figure (the input opens later, or not).
  $('input-device').addEventListener('change', showRoundTrip);
  showRoundTrip();
}
