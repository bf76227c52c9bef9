// Discards the rescued recording: no take is made and nothing is reported.
$('recovery-discard').click();
if (!(await until(() => document.body.dataset.recovery === 'done'))) throw new Error('not answered');
await sleep(500); // a take, were one made by mistake, would be listed by now
return { names: takeNames(), toasts: toastTexts(), dialogHidden: $('recovery').hidden };
