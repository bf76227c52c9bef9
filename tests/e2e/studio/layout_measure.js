// Where things lie at the current zoom, in device px (CSS px × zoom).
const zoom = Number(document.documentElement.dataset.zoom);
const box = (el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left * zoom, right: r.right * zoom, top: r.top * zoom, bottom: r.bottom * zoom };
};
const clipped = (el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const record = $('record');
const label = record.querySelector('.record-label');
// Every label the button shows: idle, opening the microphone, recording.
const shown = label.textContent;
const phase = document.body.dataset.recorder;
const labelsWhole = [['Aufnehmen', ''], ['Öffne Mikro …', 'starting'], ['Startet …', 'starting'], ['Stopp', 'recording']].map(([text, state]) => {
  label.textContent = text;
  document.body.dataset.recorder = state;
  return !clipped(record) && !clipped(label) && inside(box(label), box(record)) ? true : `${text}: ${record.scrollWidth}/${record.clientWidth} ${record.scrollHeight}/${record.clientHeight} ${label.scrollWidth}/${label.clientWidth} ${JSON.stringify([box(label), box(record)])}`;
});
label.textContent = shown;
document.body.dataset.recorder = phase;
const names = [...document.querySelectorAll('.take-name')];
const transportItems = [...document.querySelectorAll('.transport > *')].filter((el) => el.getBoundingClientRect().width > 0);
const transport = document.querySelector('.transport');
const editor = document.querySelector('.panel.editor');
const toasts = [...document.querySelectorAll('.toast')];
const numbers = [...document.querySelectorAll('.take-info')].map((el) => getComputedStyle(el, '::before').content);
// The import is reached from the keyboard: its input takes the focus.
const fileInput = $('file-input');
fileInput.focus();
const importFocusable = document.activeElement === fileInput;
fileInput.blur();
return {
  zoom,
  importFocusable,
  recordLabelWhole: labelsWhole.every((ok) => ok === true),
  labelsWhole,
  names: names.map((el) => ({ text: el.textContent, whole: !clipped(el), width: box(el).right - box(el).left })),
  transportRight: Math.min(box(transport).right, Math.max(...transportItems.map((el) => box(el).right))),
  transportVisibleRight: Math.max(...transportItems.map((el) => Math.min(box(el).right, box(transport).right))),
  contentTop: Math.min(...[...document.querySelectorAll('.studio > *')].filter((el) => el.getBoundingClientRect().height > 0).map((el) => box(el).top)),
  toastsOverEditor: toasts.filter((t) => overlaps(box(t), box(editor))).length,
  fonts: [getComputedStyle(document.body).fontSize, getComputedStyle(document.querySelector('.take-info')).fontSize, getComputedStyle(label).fontSize],
  errorsShown: toasts.filter((t) => t.classList.contains('error')).length,
  labelBox: box(label), recordBox: box(record), recordScroll: [record.scrollWidth, record.clientWidth, label.scrollWidth, label.clientWidth],
  numbered: numbers.every((c) => c.includes('counter(take)') || /#\d/.test(c)),
};
