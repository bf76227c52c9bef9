await waitForStudio();
await until(() => takeNames().length > 0, 5000);
return { names: takeNames(), editorShown: !$('editor').hidden, meta: $('take-meta').textContent };
