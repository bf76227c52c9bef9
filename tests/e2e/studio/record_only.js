await waitForStudio();
await recordFor(1);
$('take-list').querySelector('.take.current .take-actions button').click(); // rename
const input = $('take-list').querySelector('.take.current input');
input.value = 'Sprecherin Intro';
input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
await until(() => takeNames().includes('Sprecherin Intro'));
await sleep(500); // let the store finish writing
return { names: takeNames(), meta: $('take-meta').textContent };
