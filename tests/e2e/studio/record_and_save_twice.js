await waitForStudio();
await recordFor(2);
const first = await saveCurrent();
const second = await saveCurrent();
return { first, second, meta: $('take-meta').textContent };
