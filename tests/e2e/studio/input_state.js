await until(() => document.body.dataset.input === globalThis.sorvelWantedInput, 20000);
return { input: document.body.dataset.input || 'closed', button: !$('level-check').hidden, toasts: toastTexts() };
