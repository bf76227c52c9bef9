// Files dropped anywhere on the studio: audio and video files go to the import,
// everything else is ignored. Nothing dropped ever replaces the page.

const MEDIA_EXTENSIONS = new Set([
  'wav', 'wave', 'aif', 'aiff', 'aifc', 'flac', 'mp3', 'm4a', 'aac', 'ogg', 'oga', 'opus', 'weba',
  'caf', 'mp4', 'm4v', 'mov', 'webm', 'mkv', 'ogv', 'avi', '3gp',
]);

// Whether a dropped file looks like audio or video, by its type or, where the
// desktop gave none, by its name.
export function isMediaFile(file) {
  const type = String(file?.type ?? '').toLowerCase();
  if (type.startsWith('audio/') || type.startsWith('video/')) return true;
  if (type && type !== 'application/octet-stream') return false;
  const match = /\.([^./]+)$/.exec(String(file?.name ?? ''));
  return Boolean(match && MEDIA_EXTENSIONS.has(match[1].toLowerCase()));
}

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
const isEditable = (target) =>
  target instanceof Element && Boolean(target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]'));

const STYLE = `
#drop-target { position: fixed; inset: 12px; z-index: 1000; display: none; pointer-events: none;
  align-items: center; justify-content: center; border: 3px dashed #6aa9ff; border-radius: 16px;
  background: rgba(20, 40, 70, 0.55); color: #fff; font: 600 22px system-ui, sans-serif; }
body.dragging-files #drop-target { display: flex; }`;

// Shows the drop target while files are dragged over the window and hands the
// audio and video files of a drop to onFiles.
export function installDropTarget(onFiles) {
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
  document.addEventListener('drop', (event) => {
    if (!carriesFiles(event) && isEditable(event.target)) return;
    event.preventDefault();
    depth = 0;
    show(false);
    const files = [...(event.dataTransfer?.files ?? [])].filter(isMediaFile);
    if (files.length) onFiles(files);
  });
}
