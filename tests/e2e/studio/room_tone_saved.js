// "Stille als Raumklang": a take of tone, 0.6 s of quiet noise (the room),
// tone again; 0.3 s of the first tone is silenced and the take saved.
await waitForStudio();
const studio = await import('./js/ui/studio-state.js');
const rate = 48000;
let seed = 12345;
const noise = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32 - 0.5) * 0.02;
const samples = Float32Array.from({ length: Math.round(2.6 * rate) }, (_, i) =>
  i >= rate && i < 1.6 * rate ? noise() : 0.35 * Math.sin((2 * Math.PI * 440 * i) / rate));
await importPcm16('Raum', samples, rate);
setOption('silence-room-tone', true);
const shown = watchToasts();
const pieces = studio.current().pieces;
studio.state.waveform.setSelection({ start: 0.3 * rate, end: 0.6 * rate });
$('silence').click();
if (!(await until(() => studio.current().pieces !== pieces, 10000))) throw new Error(`not filled: ${toastTexts().join(' | ')}`);
const toasts = shown.stop();
const saved = await saveCurrent();
return { from: 0.3 * rate, to: 0.6 * rate, room: [rate, 1.6 * rate], frames: studio.current().length, fade: Number($('splice-fade').value), saved, toasts };
