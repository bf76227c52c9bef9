// Imports a 96 kHz 24-bit stereo WAV big enough to show the progress bar and a
// 44.1 kHz 32-bit float mono one; reads back what the store holds for them.
await waitForStudio();
const { encodeWav, PCM24, FLOAT32, readWavInfo } = await import('./js/audio/wav.js');
const tone = (frames, k, amp) => Float32Array.from({ length: frames }, (_, i) => amp * Math.sin(i * k));
const big = encodeWav([tone(96000 * 40, 0.01, 0.5), tone(96000 * 40, 0.02, 0.25)], 96000, { format: PCM24 });
const small = encodeWav([tone(44100, 0.03, 0.9)], 44100, { format: FLOAT32 });
let progressSeen = false;
const watch = setInterval(() => (progressSeen ||= !$('import-progress').hidden && $('import-bar').value > 0), 5);
// Every message shown counts: the first may be gone before the long import ends.
const shown = watchToasts();
chooseFiles([new File([big], 'Studio 96k.wav', { type: 'audio/wav' }), new File([small], 'Float.wav', { type: 'audio/wav' })]);
await until(() => shown.texts.filter((t) => t.endsWith('importiert.')).length >= 2, 60000);
shown.stop();
clearInterval(watch);
const metas = [...document.querySelectorAll('.take-info')].map((t) => t.textContent);

// What IndexedDB holds: each take's blocks, compared with the file's sample bytes.
const takes = (await storedRecords('takes')).sort((a, b) => a.created - b.created);
const stored = [];
for (const take of takes) {
  const { bytes, format, frames, channelCount } = await storedPcm(take);
  const file = take.name === 'Float' ? small : big;
  const info = await readWavInfo(new Blob([file]));
  const original = file.subarray(info.dataOffset, info.dataOffset + info.dataBytes);
  stored.push({ name: take.name, rate: take.sampleRate, bits: format.bits, float: format.float,
    channels: channelCount, frames, sameBytes: bytes.length === original.length && bytes.every((b, i) => b === original[i]),
    size: [bytes.length, original.length], firstDiff: bytes.findIndex((b, i) => b !== original[i]) });
}
return { progressSeen, metas, stored, toasts: toastTexts(), hidden: $('import-progress').hidden };
