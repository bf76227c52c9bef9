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
// The largest sample difference of a and b over frames [from, to).
function largestDifference(a, b, from, to) {
  let worst = 0;
  for (let i = from; i < to; i++) worst = Math.max(worst, Math.abs(a[i] - b[i]));
  return worst;
}
// Resolves once the commits the page has queued so far have reached the store
// (they land one after another; freeing unused blocks queues behind them).
async function storeCaughtUp() {
  const { releaseBlocks } = await import(new URL('js/ui/take-persistence.js', document.baseURI));
  await releaseBlocks();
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
// Records until the page shows `seconds` of the take captured: its own count,
// not the clock (a loaded machine delivers the first audio late, and a take
// stopped before any arrived has not begun).
async function recordFor(seconds) {
  const before = takeNames().length;
  $('record').click();
  if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) {
    throw new Error(`recording did not start: ${toastTexts().join(' | ')}`);
  }
  const captured = () => $('rec-time').textContent.split(':').reduce((total, part) => total * 60 + Number(part), 0);
  if (!(await until(() => captured() >= seconds, 20000 + seconds * 4000))) {
    throw new Error(`recording shows ${$('rec-time').textContent}: ${toastTexts().join(' | ')}`);
  }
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
// Imports mono `samples` as a 16-bit WAV named `name` and waits until it is
// the current take, whole; resolves to the take.
async function importPcm16(name, samples, rate) {
  const [wav, studio] = await Promise.all([import('./js/audio/wav.js'), import('./js/ui/studio-state.js')]);
  chooseFiles([new File([wav.encodeWav([samples], rate, { format: wav.PCM16 })], `${name}.wav`, { type: 'audio/wav' })]);
  if (!(await until(() => $('take-title').textContent === name && studio.current()?.length === samples.length, 30000))) {
    throw new Error(`not imported: ${toastTexts().join(' | ')}`);
  }
  return studio.current();
}
// Sets a studio option as the user would (the control's value, then "change").
function setOption(id, value) {
  const control = $(id);
  if (control.type === 'checkbox') control.checked = value;
  else control.value = String(value);
  control.dispatchEvent(new Event('change', { bubbles: true }));
}
// Every record of one of the studio's IndexedDB stores, as they reached disk;
// blocks and their statistics from every database the studio spreads them over.
async function storedRecords(storeName) {
  const done = (req) => new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  // A database that is not there is not made here.
  const existing = (name) => new Promise((resolve) => {
    const req = indexedDB.open(name);
    req.onupgradeneeded = () => req.transaction.abort();
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => resolve(null);
  });
  const names = ['sorvel-voiceover'];
  if (storeName === 'blocks' || storeName === 'stats') names.push(...[1, 2, 3].map((k) => `sorvel-voiceover-blocks-${k}`));
  const out = [];
  for (const name of names) {
    const db = name === 'sorvel-voiceover' ? await done(indexedDB.open(name)) : await existing(name);
    if (!db) continue;
    try {
      out.push(...await done(db.transaction(storeName).objectStore(storeName).getAll()));
    } finally {
      db.close();
    }
  }
  return out;
}
// Puts a steady sine from the page's own audio graph in place of the microphone: the
// open input is closed, so the next recording opens the tone. Returns the tone's stream,
// the audio context and restore().
async function toneAsMicrophone(frequency, gain) {
  const { audioContext } = await import(new URL('js/platform/audio.js', location.href).href);
  const { closeInput, levelCheckSettled } = await import(new URL('js/ui/recording.js', location.href).href);
  await levelCheckSettled(); // the level check opened at the start must not replace the tone
  const context = await audioContext();
  const osc = context.createOscillator();
  osc.frequency.value = frequency;
  const level = context.createGain();
  level.gain.value = gain;
  const out = context.createMediaStreamDestination();
  osc.connect(level);
  level.connect(out);
  osc.start();
  const real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async () => out.stream;
  closeInput();
  const restore = () => {
    navigator.mediaDevices.getUserMedia = real;
    osc.stop();
    closeInput();
  };
  return { stream: out.stream, context, restore };
}
// The current take's samples and rate, as its piece list reads.
async function currentTakeSamples() {
  const { current } = await import(new URL('js/ui/studio-state.js', location.href).href);
  const take = current();
  return { channels: await takeSamples(take), sampleRate: take.sampleRate };
}
// Places where a steady sine of `frequency` breaks: each sample is checked against the
// two before it by the sine's own recurrence x[n] = 2cos(w)x[n-1] - x[n-2], which holds
// for the ideal tone whatever its phase and level. Skips `edge` frames at both ends.
function toneBreaks(samples, rate, frequency, tolerance, edge) {
  const c = 2 * Math.cos((2 * Math.PI * frequency) / rate);
  const breaks = [];
  let worst = 0;
  for (let n = edge + 2; n < samples.length - edge; n++) {
    const e = Math.abs(samples[n] - (c * samples[n - 1] - samples[n - 2]));
    if (e > worst) worst = e;
    if (e > tolerance && (!breaks.length || n - breaks[breaks.length - 1] > 2)) breaks.push(n);
  }
  return { breaks, worst };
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
