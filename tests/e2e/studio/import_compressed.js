// Imports the compressed files the test made (FILES: { name, type, data, pcm, decoded }
// with data, pcm and decoded in base64; pcm is what the file decodes to, for lossless
// ones; decoded is ffmpeg's float decode, for lossy ones) and reads back each take's
// details, whether the samples its blocks keep are exactly that PCM, and for a lossy
// file how long its take and ffmpeg's decode are and how far their samples lie apart.
await waitForStudio();
const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
// Every message shown counts: the first may be gone before the last import ends.
const shown = watchToasts();
chooseFiles(FILES.map((f) => new File([bytesOf(f.data)], f.name, { type: f.type })));
const imported = await until(() => shown.texts.filter((t) => t.endsWith('importiert.')).length >= FILES.length, 60000);
shown.stop();
if (!imported) {
  throw new Error(`not imported: ${shown.texts.join(' | ')}`);
}
const metas = {};
for (const take of document.querySelectorAll('.take')) {
  metas[take.querySelector('.take-name').textContent] = take.querySelector('.take-info').textContent;
}
const takes = await storedRecords('takes');
const stored = {};
for (const f of FILES) {
  const name = f.name.replace(/\.[^.]+$/, '');
  const take = takes.find((t) => t.name === name);
  const { bytes: data, format } = await storedPcm(take);
  const pcm = f.pcm === null ? null : bytesOf(f.pcm);
  stored[name] = {
    bits: format.bits,
    float: format.float,
    samePcm: pcm !== null && data.length === pcm.length && data.every((b, i) => b === pcm[i]),
  };
  if (f.decoded) {
    const ours = new Float32Array(data.buffer, data.byteOffset, data.length / 4);
    const theirs = new Float32Array(bytesOf(f.decoded).buffer);
    let largest = 0;
    for (let i = 0; i < Math.min(ours.length, theirs.length); i++) largest = Math.max(largest, Math.abs(ours[i] - theirs[i]));
    Object.assign(stored[name], { frames: take.length, ffmpegFrames: theirs.length / take.channelCount, largest });
  }
}
return { metas, stored, toasts: toastTexts() };
