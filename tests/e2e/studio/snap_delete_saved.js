// "An Nulldurchgängen schneiden" with the crossfade off: a 375 Hz tone (a
// period of exactly 128 frames, rising through zero at every multiple of
// 128) loses a selection whose edges sit near a crest and a trough; the
// edges move to the zero crossings nearest them (19968 and 20608), so what
// goes is five whole periods and the saved file is the tone, unbroken.
await waitForStudio();
const studio = await import('./js/ui/studio-state.js');
const rate = 48000;
const tone = Float32Array.from({ length: rate }, (_, i) => 0.35 * Math.sin((2 * Math.PI * i) / 128));
await importPcm16('Nulldurchgang', tone, rate);
setOption('splice-fade', 0);
setOption('snap-zero', true);
$('wave').focus();
studio.state.waveform.setSelection({ start: 19993, end: 20580 });
$('wave').dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }));
if (!(await until(() => studio.current().length < rate, 10000))) throw new Error(`not deleted: ${toastTexts().join(' | ')}`);
const frames = studio.current().length;
const saved = await saveCurrent();
return { frames, saved, snap: localStorage.getItem('sorvel.snapToZero') };
