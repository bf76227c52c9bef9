await waitForStudio();
if (!(await until(() => document.body.dataset.recovery === 'asking', 20000))) throw new Error('no rescue offered');
$('recovery-discard').click();
await until(() => document.body.dataset.recovery === 'done');
return { names: takeNames() };
