// The round trip the studio shows for the open input, after a start.
await waitForStudio();
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`no input: ${toastTexts().join(' | ')}`);
return { field: $('round-trip').value, note: $('round-trip-note').textContent };
