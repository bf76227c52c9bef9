await waitForStudio();
await recordFor(2);
const wave = $('wave').getBoundingClientRect();
const at = (f) => wave.left + wave.width * f;
const pointer = (type, x) =>
  $('wave').dispatchEvent(new PointerEvent(type, { clientX: x, clientY: wave.top + 10, pointerId: 1, button: 0, bubbles: true }));
pointer('pointerdown', at(0.3));
pointer('pointermove', at(0.5));
pointer('pointerup', at(0.7));
const record = $('record').getBoundingClientRect();
return {
  zoom: Number(document.documentElement.dataset.zoom),
  record: { left: record.left, right: record.right, top: record.top, bottom: record.bottom },
  studioTop: document.querySelector('.studio .panel').getBoundingClientRect().top,
  selection: $('selection-info').textContent,
};
