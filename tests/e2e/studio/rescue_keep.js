// Keeps the rescued recording as a take.
$('recovery-keep').click();
if (!(await until(() => document.body.dataset.recovery === 'done' && takeNames().includes('Gerettete Aufnahme 1')))) throw new Error('not kept');
await sleep(500); // let the store finish writing
// The fake microphone hums without a pause: the rescued take's waveform is
// more than a flat line (read from the canvas, whatever way takes are stored).
await sleep(300);
const canvas = $('wave');
const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
let top = height, bottom = -1;
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x += 2) {
    const i = (y * width + x) * 4;
    if (data[i] > 180 && data[i + 1] > 90 && data[i + 2] < 120) { top = Math.min(top, y); bottom = Math.max(bottom, y); break; }
  }
}
return { names: takeNames(), meta: $('take-meta').textContent, toasts: toastTexts(), waveSpan: (bottom - top) / height };
