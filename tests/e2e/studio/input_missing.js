// A remembered input that is no longer there: the default records, with a note.
await waitForStudio();
localStorage.setItem('sorvel-voiceover.input-device', JSON.stringify({ id: 'weg-0815', label: 'Altes USB-Mikrofon' }));
location.reload();
