await waitForStudio();
await recordFor(2);
const first = await saveCurrent();
const second = await saveCurrent();
const { current } = await import('./js/ui/studio-state.js');
const take = current();
return { first, second, meta: $('take-meta').textContent, frames: take.length, rate: take.sampleRate };
