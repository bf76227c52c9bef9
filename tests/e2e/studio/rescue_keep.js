// Keeps the rescued recording as a take.
$('recovery-keep').click();
if (!(await until(() => document.body.dataset.recovery === 'done' && takeNames().length === 1))) throw new Error('not kept');
await sleep(500); // let the store finish writing
// The fake microphone hums without a pause: the rescued samples carry it.
const { state } = await import(new URL('js/studio-state.js', location.href).href);
const samples = state.takes[0].channels[0];
let loudest = 0;
for (const v of samples) loudest = Math.max(loudest, Math.abs(v));
return { names: takeNames(), meta: $('take-meta').textContent, toasts: toastTexts(), loudest };
