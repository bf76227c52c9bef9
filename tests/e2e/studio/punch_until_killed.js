// Punch & Roll into a 6 s take at 44.1 kHz (the fake microphone runs at
// 48 kHz), the cursor at 3 s, 1 s of pre-roll, left recording until the clock
// shows 4 s: the test then kills the process.
const seconds = (text) => { const [m, s] = text.split(':'); return Number(m) * 60 + Number(s); };
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 44100;
const tone = Float32Array.from({ length: 6 * rate }, (_, i) => 0.1 * Math.sin(i / 15));
chooseFiles([new File([encodeWav([tone], rate)], 'Vorlauf.wav', { type: 'audio/wav' })]);
if (!(await until(() => $('take-title').textContent === 'Vorlauf' && !state.busy, 30000))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
const take = state.takes.find((t) => t.name === 'Vorlauf');
await sleep(500); // the import's record reaches the store
$('pre-roll').value = '1';
$('pre-roll').dispatchEvent(new Event('change', { bubbles: true }));
state.waveform.setCursor(3 * rate);
document.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', bubbles: true, cancelable: true }));
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) throw new Error(`punch & roll did not record: ${toastTexts().join(' | ')}`);
if (!(await until(() => seconds($('rec-time').textContent) >= 4, 20000))) throw new Error('the clock stands still');
return { recorded: seconds($('rec-time').textContent), captureRate: Number(document.body.dataset.captureRate), takeRate: take.sampleRate };
