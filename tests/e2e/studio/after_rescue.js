await waitForStudio();
await until(() => document.body.dataset.recovery === 'done' || document.body.dataset.recovery === 'asking');
return { recovery: document.body.dataset.recovery, names: takeNames() };
