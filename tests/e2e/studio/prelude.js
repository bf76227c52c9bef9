// Helpers shared by the studio scenarios. Each scenario is the body of an
// async function run in the page; it returns a JSON-able result.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const $ = (id) => document.getElementById(id);
const toastTexts = () => [...document.querySelectorAll('.toast p')].map((t) => t.textContent);
const takeNames = () => [...document.querySelectorAll('.take-name')].map((t) => t.textContent);
async function until(check, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await sleep(50);
  }
  return false;
}
async function waitForStudio() {
  if (!(await until(() => document.body && document.body.dataset.ready === 'true'))) throw new Error('studio did not start');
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
  const toasts = toastTexts().length;
  $('saved-path').textContent = '';
  $('save').click();
  await until(() => $('save').disabled, 2000);
  await until(() => !$('save').disabled, 30000);
  return { path: $('saved-path').textContent, toasts: toastTexts().slice(toasts) };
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
// The samples of a take as its piece list reads now (planar Float32Arrays).
async function takeSamples(take) {
  const [{ state }, reader] = await Promise.all([import('./js/ui/studio-state.js'), import('./js/model/take-reader.js')]);
  return reader.renderPieces(state.store, take.pieces, take, 0, take.length);
}
// The raw samples a take's stream keeps in its blocks, in order, with their
// format: what an import stored.
async function storedPcm(takeRecord) {
  const stream = takeRecord.pieces[0][0];
  const blocks = (await storedRecords('blocks')).filter((b) => b.stream === stream).sort((a, b) => a.index - b.index);
  const parts = await Promise.all(blocks.map(async (b) => new Uint8Array(await b.data.arrayBuffer())));
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { bytes.set(p, at); at += p.length; }
  return { bytes, format: blocks[0].format, frames: blocks.reduce((n, b) => n + b.frames, 0), channelCount: blocks[0].channelCount };
}
