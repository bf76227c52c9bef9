// Every control of the studio can be brought into view and used at the current window
// size and zoom: scrolled into view, it lies inside the page's visible area below the
// strip and nothing covers its middle. Also how many rows the edit toolbar takes and
// whether the takes panel keeps its import button in view.
const stripBottom = () => document.querySelector('.strip').getBoundingClientRect().bottom;
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
const controls = [...document.querySelectorAll('button, select, input, label.button, canvas#wave')]
  // A closed disclosure's controls are reached through its summary, which is checked itself.
  .filter((el) => !el.closest('[hidden]') && !el.classList.contains('visually-hidden') && shown(el)
    && (!el.closest('details:not([open])') || el.closest('summary')));
const unreachable = [];
for (const el of controls) {
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const r = el.getBoundingClientRect();
  const inStrip = el.closest('.strip') !== null;
  const top = inStrip ? 0 : stripBottom();
  const x = Math.min(Math.max(r.left + r.width / 2, 0), innerWidth - 1);
  const y = Math.min(Math.max(r.top + Math.min(r.height / 2, 8), 0), innerHeight - 1);
  const hit = document.elementFromPoint(x, y);
  const ok = r.width > 0 && r.height > 0 && r.left >= -0.5 && r.right <= innerWidth + 0.5 && r.top >= top - 0.5 &&
    r.bottom <= innerHeight + 0.5 && hit && (hit === el || el.contains(hit) || (el.labels && [...el.labels].some((l) => l.contains(hit))));
  if (!ok) {
    unreachable.push(`${el.id || el.className || el.tagName} ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)} hit ${hit ? hit.id || hit.className || hit.tagName : 'none'}`);
  }
}
window.scrollTo(0, 0);
const editRows = new Set([...document.querySelectorAll('.toolbar[aria-label="Bearbeiten"] > *')]
  .filter(shown).map((el) => Math.round(el.getBoundingClientRect().top))).size;
const list = $('take-list');
document.querySelector('.takes .panel-head').scrollIntoView({ block: 'nearest' });
list.scrollTop = list.scrollHeight;
const importBox = document.querySelector('label[for="file-input"]').getBoundingClientRect();
const headerKept = importBox.top >= stripBottom() - 0.5 && importBox.bottom <= innerHeight + 0.5 &&
  importBox.height > 0;
list.scrollTop = 0;
window.scrollTo(0, 0);
return {
  size: [innerWidth, innerHeight], zoom: Number(document.documentElement.dataset.zoom),
  controls: controls.length, unreachable, editRows, headerKept,
};
