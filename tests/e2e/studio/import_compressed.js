// Imports the compressed files the test made (FILES: { name, type, data, pcm } with data
// and pcm in base64; pcm is what the file decodes to, for lossless ones) and reads back
// each take's details and whether its stored data bytes are exactly that PCM.
await waitForStudio();
const { readWavInfo } = await import('./js/audio/wav.js');
const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
chooseFiles(FILES.map((f) => new File([bytesOf(f.data)], f.name, { type: f.type })));
if (!(await until(() => toastTexts().filter((t) => t.endsWith('importiert.')).length >= FILES.length, 60000))) {
  throw new Error(`not imported: ${toastTexts().join(' | ')}`);
}
const metas = {};
for (const take of document.querySelectorAll('.take')) {
  metas[take.querySelector('.take-name').textContent] = take.querySelector('.take-info').textContent;
}
const takes = await storedRecords('takes');
const audio = await storedRecords('audio');
const stored = {};
for (const f of FILES) {
  const name = f.name.replace(/\.[^.]+$/, '');
  const take = takes.find((t) => t.name === name);
  const wav = audio.find((a) => a.id === take.audioId).wav;
  const info = await readWavInfo(wav);
  const data = new Uint8Array(await wav.slice(info.dataOffset, info.dataOffset + info.dataBytes).arrayBuffer());
  const pcm = f.pcm === null ? null : bytesOf(f.pcm);
  stored[name] = {
    bits: info.format.bits,
    float: info.format.float,
    samePcm: pcm !== null && data.length === pcm.length && data.every((b, i) => b === pcm[i]),
  };
}
return { metas, stored, toasts: toastTexts() };
