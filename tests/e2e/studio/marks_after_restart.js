// After a restart: the markers of "Kapitel Eins" as the page holds them and
// as its marker list shows them.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const take = state.takes.find((t) => t.name === 'Kapitel Eins');
if (!take) throw new Error(`no take: ${takeNames().join(', ')}`);
await selectTake('Kapitel Eins');
await until(() => $('marks-list').children.length === (take.markers || []).length);
// Opened in the window as it is: every row's field is inside the page's width.
$('marks').open = true;
$('marks').scrollIntoView({ block: 'nearest' });
await sleep(200);
const inside = [...$('marks-list').querySelectorAll('li')].every((li) => {
  const box = li.querySelector('input').getBoundingClientRect();
  return box.width >= 60 && box.right <= document.documentElement.clientWidth;
});
return {
  inside,
  width: innerWidth,
  markers: take.markers.map((m) => `${m.frame}:${m.name}`),
  rows: [...$('marks-list').querySelectorAll('li input')].map((i) => i.value || i.placeholder),
  summary: $('marks-summary').textContent,
};
