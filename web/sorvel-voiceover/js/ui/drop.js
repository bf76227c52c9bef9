// Files dropped anywhere on the studio: audio and video files go to the import,
// everything else is ignored. Nothing dropped ever replaces the page.
//
// The engine gives pages no access to dropped files, so the window takes file
// drops itself and tells the page: "sorvel-file-drag" ({ over }) while files
// are dragged over it, and "sorvel-dropped-files" ({ files }) with each file's
// { name, type, size, url }, the url being the file's own address under the
// app's scheme, or ({ files: [], error }) for a drop it refused. Drops the
// engine does pass on (links, text) still come as DOM drag events.

const MEDIA_EXTENSIONS = new Set([
  'wav', 'wave', 'aif', 'aiff', 'aifc', 'flac', 'mp3', 'mp2', 'mpa', 'm4a', 'aac', 'ogg', 'oga', 'opus', 'weba',
  'caf', 'mp4', 'm4v', 'mov', 'webm', 'mkv', 'mka', 'ogv', 'avi', '3gp', 'ts', 'mts', 'm2ts',
]);
// Transport streams, whose name the desktop may take for a translation
// file's (".ts"): the import reads their bytes to tell.
const TRANSPORT_EXTENSIONS = new Set(['ts', 'mts', 'm2ts']);

// Whether a dropped file looks like audio or video, by its type or, where the
// desktop gave none, by its name.
export function isMediaFile(file) {
  const type = String(file?.type ?? '').toLowerCase();
  if (type.startsWith('audio/') || type.startsWith('video/')) return true;
  const match = /\.([^./]+)$/.exec(String(file?.name ?? ''));
  const extension = match ? match[1].toLowerCase() : '';
  if (type && type !== 'application/octet-stream') return type.startsWith('text/') && TRANSPORT_EXTENSIONS.has(extension);
  return MEDIA_EXTENSIONS.has(extension);
}

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
const isEditable = (target) =>
  target instanceof Element && Boolean(target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]'));

const STYLE = `
#drop-target { position: fixed; inset: 12px; z-index: 1000; display: none; pointer-events: none;
  align-items: center; justify-content: center; border: 3px dashed #6aa9ff; border-radius: 16px;
  background: rgba(20, 40, 70, 0.55); color: #fff; font: 600 22px system-ui, sans-serif; }
body.dragging-files #drop-target { display: flex; }`;

const DROPPED_PREFIX = 'sorvel-app://app/.dropped/';

// The audio and video files of a drop the window announced, as the page may
// read them: only addresses the window handed out for dropped files.
export function mediaOfDrop(detail) {
  const files = Array.isArray(detail?.files) ? detail.files : [];
  return files.filter(
    (f) => f && typeof f.name === 'string' && typeof f.url === 'string' && f.url.startsWith(DROPPED_PREFIX) && isMediaFile(f),
  );
}

// Bytes gathered into one Blob part before the next begins: the file is never
// one buffer, which for an hour-long take the engine filled ever slower.
const PART_BYTES = 4 << 20;

// A dropped file as the import takes it: { name, size, url, read(signal, progress) }.
// A WAV is streamed from `url` by the import's worker; for other formats,
// whose decoder needs the whole file, read() streams it from the window's
// address when its turn comes, reporting the fraction read, and resolves
// with a File; the signal stops it.
export function droppedFile(entry) {
  return {
    name: entry.name,
    size: Number(entry.size) || 0,
    url: entry.url,
    async read(signal, progress) {
      const response = await fetch(entry.url, { signal });
      if (!response.ok || !response.body) throw new Error('Die Datei ist nicht mehr lesbar.');
      const total = Number(entry.size) || Number(response.headers.get('Content-Length')) || 0;
      const reader = response.body.getReader();
      const parts = [];
      let pending = [];
      let pendingBytes = 0;
      let received = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        pending.push(value);
        pendingBytes += value.byteLength;
        received += value.byteLength;
        if (pendingBytes >= PART_BYTES) {
          parts.push(new Blob(pending));
          pending = [];
          pendingBytes = 0;
        }
        if (progress && total) progress(Math.min(1, received / total));
      }
      if (pending.length) parts.push(new Blob(pending));
      if (total && received !== total) throw new Error('Die Datei ist nicht mehr lesbar.');
      return new File(parts, entry.name, { type: entry.type || response.headers.get('Content-Type') || '' });
    },
  };
}

// Shows the drop target while files are dragged over the window and hands the
// audio and video files of a drop to onFiles; a file that cannot be read goes
// the import reads the files the window announced when their turn comes. A
// drop the window refused gives onRefused its German text.
export function installDropTarget(onFiles, onRefused) {
  const style = document.createElement('style');
  style.textContent = STYLE;
  const target = document.createElement('div');
  target.id = 'drop-target';
  target.textContent = 'Audio- oder Videodateien hier ablegen';
  document.head.append(style);
  document.body.append(target);

  let depth = 0;
  const show = (on) => document.body.classList.toggle('dragging-files', on);

  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth += 1;
    show(true);
  });
  document.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event)) return;
    depth = Math.max(0, depth - 1);
    if (!depth) show(false);
  });
  document.addEventListener('dragover', (event) => {
    if (carriesFiles(event)) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    } else if (!isEditable(event.target)) {
      // Links and text: no drop outside the text fields.
      event.preventDefault();
      event.dataTransfer.dropEffect = 'none';
    }
  });
  window.addEventListener('sorvel-file-drag', (event) => {
    depth = 0;
    show(Boolean(event.detail?.over));
  });
  window.addEventListener('sorvel-dropped-files', (event) => {
    show(false);
    // A drop the window could not take while earlier ones were still opening.
    if (typeof event.detail?.error === 'string') onRefused(event.detail.error);
    // Read by the import in its turn, with its progress bar and cancel button.
    const files = mediaOfDrop(event.detail).map(droppedFile);
    if (files.length) onFiles(files);
  });
  document.addEventListener('drop', (event) => {
    if (!carriesFiles(event) && isEditable(event.target)) return;
    event.preventDefault();
    depth = 0;
    show(false);
    const files = [...(event.dataTransfer?.files ?? [])].filter(isMediaFile);
    if (files.length) onFiles(files);
  });
}
