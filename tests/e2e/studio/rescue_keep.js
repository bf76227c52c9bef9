// The start after a crash: the rescue question, kept as a take; after a
// reload nothing is asked again.
await waitForStudio();
if (!(await until(() => document.body.dataset.recovery === 'asking', 20000))) {
  throw new Error(`no rescue offered: ${document.body.dataset.recovery} ${toastTexts().join(' | ')}`);
}
const question = $('recovery-text').textContent;
const buttons = [...document.querySelectorAll('#recovery button')].map((b) => b.textContent);
$('recovery-keep').click();
if (!(await until(() => document.body.dataset.recovery === 'done' && takeNames().length === 1))) throw new Error('not kept');
await sleep(500); // let the store finish writing
return { question, buttons, names: takeNames(), meta: $('take-meta').textContent, toasts: toastTexts() };
