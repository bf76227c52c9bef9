// The studio's entry point: wires the page's controls to the modules that do the work.

import { audioContext } from './platform/audio.js';
import { wireCommands } from './ui/commands.js';
import { wireEditing } from './ui/editor.js';
import { wireSpliceOptions } from './ui/splice-options.js';
import { wireRecordOptions } from './ui/record-options.js';
import { wireLatencyCheck } from './ui/latency-check.js';
import { emit } from './ui/events.js';
import { finalCutCurrent, revealCurrent, saveCurrent, wireExportChoice } from './ui/export.js';
import { installDropTarget } from './ui/drop.js';
import { keepFocusInPage } from './ui/focus-wrap.js';
import { cancelImport, importFiles } from './ui/import.js';
import { followShellZoom, layoutStrip } from './ui/layout.js';
import { wireLoudnessMatch } from './ui/loudness-match.js';
import { wireAudiobookCheck } from './ui/audiobook-panel.js';
import { errorText } from './ui/messages.js';
import { play, stopPlayback } from './ui/playback.js';
import { wireInputPanel } from './ui/input-panel.js';
import { offerRecovery, recordingRuns, startLevelCheck, wireRecording } from './ui/recording.js';
import { $, state } from './ui/studio-state.js';
import { loadTakes } from './ui/takes-list.js';
import './ui/take-loudness.js';
import { showError } from './ui/toast.js';
import { Waveform } from './ui/waveform.js';
import { computeStatsWith, statsInWorkers, STATS_WORKERS } from './model/block-stats-jobs.js';

// The shell tells the zoom and the strip geometry as the document loads.
followShellZoom();

function wire() {
  computeStatsWith(statsInWorkers(STATS_WORKERS), STATS_WORKERS);
  state.waveform = new Waveform($('wave'), { onSelect: () => emit('state') });
  layoutStrip();
  window.addEventListener('resize', layoutStrip);
  keepFocusInPage();
  installDropTarget((files) => importFiles(files), showError);
  wireInputPanel().then(() => startLevelCheck());
  wireRecording();
  // Reloading, closing or quitting during a take asks first (the shell shows
  // the question): reloads through the engine's beforeunload, closing and
  // quitting through the shell's own cancelable event.
  window.addEventListener('beforeunload', (e) => {
    if (!recordingRuns()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  window.addEventListener('sorvel-close', (e) => {
    if (recordingRuns()) e.preventDefault();
  });
  $('file-input').addEventListener('change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await importFiles(files);
  });
  $('import-cancel').addEventListener('click', cancelImport);
  $('play').addEventListener('click', () => play(false));
  $('play-selection').addEventListener('click', () => play(true));
  $('stop').addEventListener('click', stopPlayback);
  wireSpliceOptions();
  wireRecordOptions();
  wireLatencyCheck();
  wireEditing();
  wireLoudnessMatch();
  wireAudiobookCheck();
  wireExportChoice();
  $('save').addEventListener('click', saveCurrent);
  $('reveal').addEventListener('click', revealCurrent);
  $('finalcut').addEventListener('click', finalCutCurrent);
  wireCommands();
  window.addEventListener('unhandledrejection', (e) => showError(errorText(e.reason)));
}

wire();
audioContext().catch(() => {}); // started early, see audio.js
// The marker tells anyone watching (window tests too) that stored takes are in.
loadTakes().finally(() => {
  document.body.dataset.ready = 'true';
  offerRecovery();
});
