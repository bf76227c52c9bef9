// Twelve short takes in a list too short for them: a take that becomes
// current is scrolled into view, and a list scrolled away by the user stays
// where it is while the current take is edited.
await waitForStudio();
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 22050;
const tone = new Float32Array(rate).map((_, i) => 0.3 * Math.sin(i / 7));
const files = [];
for (let i = 1; i <= 12; i++) files.push(new File([encodeWav([tone], rate)], `Kapitel ${i}.wav`, { type: 'audio/wav' }));
chooseFiles(files);
if (!(await until(() => takeNames().length === 12))) throw new Error(`takes: ${takeNames()}`);
const list = $('take-list');
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const currentShown = () => {
  const item = list.querySelector('.take.current');
  if (!item) return false;
  const box = list.getBoundingClientRect();
  const r = item.getBoundingClientRect();
  // Its head, with the name: in the smallest window an item is taller than
  // the list's view.
  return r.top >= box.top - 0.5 && r.top < box.bottom - 10;
};
const press = (key, { ctrlKey = false, shiftKey = false } = {}) =>
  document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, shiftKey, bubbles: true, cancelable: true }));
await until(() => list.querySelector('.take.current'));
await frame();
const overflows = list.scrollHeight > list.clientHeight + 1;
const afterImport = currentShown();

// Strg+↑ from the top of a list scrolled to its end by hand, and back down.
list.scrollTop = 0;
await frame();
const hiddenBefore = !currentShown();
press('ArrowUp', { ctrlKey: true });
await until(() => list.querySelector('.take.current .take-name')?.textContent === 'Kapitel 11');
await frame();
const afterUp = currentShown();

// An edit of the current take while the list is scrolled away from it.
list.scrollTop = 0;
await frame();
const lengthShown = () => list.querySelector('.take.current .take-info')?.textContent.split(' · ')[0];
const before = lengthShown();
press('Home');
press('ArrowRight', { ctrlKey: true, shiftKey: true });
press('Delete');
await until(() => lengthShown() !== before);
await storeCaughtUp();
await frame();
return { overflows, afterImport, hiddenBefore, afterUp, scrollAfterEdit: list.scrollTop, edited: lengthShown() !== before };
