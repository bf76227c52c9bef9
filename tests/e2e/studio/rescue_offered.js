// The start after a crash: the rescue question is asked.
await waitForStudio();
if (!(await until(() => document.body.dataset.recovery === 'asking', 20000))) {
  throw new Error(`no rescue offered: ${document.body.dataset.recovery} ${toastTexts().join(' | ')}`);
}
return { question: $('recovery-text').textContent, buttons: [...document.querySelectorAll('#recovery button')].map((b) => b.textContent) };
