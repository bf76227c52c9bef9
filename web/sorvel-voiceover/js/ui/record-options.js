// The recording settings by the input, remembered across starts: the
// pre-roll that punch-and-roll plays before the cursor, and whether the
// microphone is heard through the output while the input is open.

import { clampPreRoll, MAX_PRE_ROLL_SECONDS } from '../model/punch-roll.js';
import { remember, remembered } from './remembered.js';
import { $, state } from './studio-state.js';

const PRE_ROLL_KEY = 'sorvel.preRoll';
const MONITOR_KEY = 'sorvel.monitorInput';

export const preRollSeconds = () => clampPreRoll($('pre-roll').value);
export const monitoringOn = () => $('monitor-input').checked;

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
}
