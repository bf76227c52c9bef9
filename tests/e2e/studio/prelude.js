// Helpers shared by the studio scenarios. Each scenario is the body of an
// async function run in the page; it returns a JSON-able result.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const $ = (id) => document.getElementById(id);
const toastTexts = () => [...document.querySelectorAll('.toast p')].map((t) => t.textContent);
const takeNames = () => [...document.querySelectorAll('.take-name')].map((t) => t.textContent);
// Texts of the messages shown from now on, also of those that went again
// before they were read (a message goes after a few seconds).
function watchToasts() {
  const texts = [];
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        const found = node.matches('.toast p') ? [node] : node.querySelectorAll('.toast p');
        for (const p of found) texts.push(p.textContent);
      }
    }
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return { texts, stop: () => (observer.disconnect(), texts) };
}
async function until(check, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await sleep(50);
  }
  return false;
}
async function waitForStudio() {
  // A loaded machine takes its time; the wait ends as soon as the studio is there.
  if (!(await until(() => document.body && document.body.dataset.ready === 'true', 60000))) throw new Error('studio did not start');
}
// Records for about `seconds` once the microphone is really open.
async function recordFor(seconds) {
  const before = takeNames().length;
  $('record').click();
  if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) {
    throw new Error(`recording did not start: ${toastTexts().join(' | ')}`);
  }
  await sleep(seconds * 1000);
  $('record').click();
  if (!(await until(() => takeNames().length > before))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
}
// Saves the current take; resolves to the shown path or the error toast.
async function saveCurrent() {
  const shown = watchToasts();
  $('saved-path').textContent = '';
  $('save').click();
  await until(() => $('save').disabled, 2000);
  await until(() => !$('save').disabled, 30000);
  return { path: $('saved-path').textContent, toasts: shown.stop() };
}
// Hands files to the import as "Datei importieren" would.
function chooseFiles(files) {
  const list = new DataTransfer();
  for (const file of files) list.items.add(file);
  $('file-input').files = list.files;
  $('file-input').dispatchEvent(new Event('change'));
}
// Every record of one of the studio's IndexedDB stores, as they reached disk.
async function storedRecords(storeName) {
  const done = (req) => new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  const db = await done(indexedDB.open('sorvel-voiceover'));
  try {
    return await done(db.transaction(storeName).objectStore(storeName).getAll());
  } finally {
    db.close();
  }
}
