// "Lautheit angleichen": a delivery preset or a custom target, applied as an
// edit in the take's undo history like the other edits. Where a gain alone
// reaches the target under the peak limit it is a gain on the pieces; when
// the true-peak limiter must work, its gain curve becomes ramps on them,
// worked out chunk by chunk in a worker (level-job.js). Neither writes audio.
// "Abbrechen" or Escape stops a match that runs.

import { applyEdit } from './editor.js';
import { LOUDNESS_PRESETS } from '../audio/loudness.js';
import { checkCustomTarget, formatLevel } from './loudness-text.js';
import { cancelLevelJob, isCancel, levelJobRunning, runLevelJob } from './level-job.js';
import { $, current } from './studio-state.js';
import { showError, showToast } from './toast.js';

const CUSTOM = 'custom';
const minus = (v) => String(v).replace('-', '−');

function presetById(id) {
  return LOUDNESS_PRESETS.find((p) => p.id === id) || null;
}

function fillPresets() {
  const select = $('loudness-preset');
  select.replaceChildren();
  for (const p of LOUDNESS_PRESETS) {
    select.append(new Option(`${p.label}: ${minus(p.target)} LUFS, ${minus(p.truePeakLimit)} dBTP`, p.id));
  }
  select.append(new Option('Eigenes Ziel', CUSTOM));
}

function syncFields() {
  const preset = presetById($('loudness-preset').value);
  const custom = !preset;
  $('loudness-target').disabled = !custom;
  $('loudness-peak').disabled = !custom;
  if (preset) {
    $('loudness-target').value = minus(preset.target);
    $('loudness-peak').value = minus(preset.truePeakLimit);
  }
  $('loudness-error').textContent = '';
}

function openPanel() {
  const panel = $('loudness-panel');
  panel.hidden = !panel.hidden;
  if (!panel.hidden) {
    syncFields();
    $('loudness-preset').focus();
  }
}

function closePanel() {
  $('loudness-panel').hidden = true;
  $('loudness-error').textContent = '';
}

// The chosen { target, truePeakLimit }, or null with the error shown.
function chosenTarget() {
  const preset = presetById($('loudness-preset').value);
  if (preset) return { target: preset.target, truePeakLimit: preset.truePeakLimit };
  const checked = checkCustomTarget($('loudness-target').value, $('loudness-peak').value);
  if (checked.error) {
    $('loudness-error').textContent = checked.error;
    return null;
  }
  return checked;
}

async function apply() {
  const take = current();
  if (!take) return;
  const goal = chosenTarget();
  if (!goal) return;
  const bar = $('match-progress');
  bar.value = 0;
  bar.hidden = false;
  let report = null;
  try {
    await applyEdit(async (t) => {
      let result;
      try {
        result = await runLevelJob({ kind: 'match', take: t, goal }, (f) => (bar.value = f));
      } catch (error) {
        if (!isCancel(error)) throw error;
        showToast('Angleichen abgebrochen – der Take ist unverändert.');
        return null;
      }
      report = result;
      if (!Number.isFinite(result.measurement.integrated)) {
        showError('Der Take ist stumm oder kürzer als 0,4 Sekunden – seine Lautheit lässt sich nicht angleichen.');
        return null;
      }
      return { pieces: result.pieces, loudness: result.loudness };
    }, 'Lautheit angleichen');
  } finally {
    bar.hidden = true;
  }
  if (!report || !Number.isFinite(report.measurement.integrated) || current() !== take) return;
  closePanel();
  const m = report.measurement;
  if (report.reached) {
    showToast(`Lautheit auf ${formatLevel(goal.target, 'LUFS')} angeglichen (True Peak ${formatLevel(m.truePeak, 'dBTP')}).`, 'ok');
  } else {
    showError(`Die Ziel-Lautheit ${formatLevel(goal.target, 'LUFS')} ist unter der True-Peak-Grenze von ${formatLevel(goal.truePeakLimit, 'dBTP')} nicht ohne starke Verzerrung erreichbar; der Take steht jetzt bei ${formatLevel(m.integrated, 'LUFS')}.`);
  }
}

export function wireLoudnessMatch() {
  fillPresets();
  $('loudness-match').addEventListener('click', openPanel);
  $('loudness-preset').addEventListener('change', syncFields);
  $('loudness-apply').addEventListener('click', apply);
  // While a match runs, "Abbrechen" and Escape stop it; the panel stays.
  const cancelOrClose = () => (levelJobRunning() ? cancelLevelJob() : closePanel());
  $('loudness-cancel').addEventListener('click', cancelOrClose);
  $('loudness-panel').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target.tagName === 'INPUT') apply();
    if (e.key === 'Escape') {
      e.stopPropagation();
      cancelOrClose();
    }
  });
}
