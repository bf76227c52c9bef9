// A remembered input that is no longer there (the test then starts the page again).
await waitForStudio();
localStorage.setItem('sorvel-voiceover.input-device', JSON.stringify({ id: 'weg-0815', label: 'Altes USB-Mikrofon' }));
return true;
