// No kept answer: the studio opens without touching the microphone and offers
// "Pegel prüfen"; the button opens it (the shell asks the user).
await waitForStudio();
await sleep(1000);
const before = { input: document.body.dataset.input || 'closed', button: !$('level-check').hidden, text: $('level-check').textContent };
$('level-check').click();
return before;
