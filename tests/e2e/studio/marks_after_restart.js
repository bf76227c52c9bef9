// After a restart: the markers of "Kapitel Eins" as the page holds them and
// as its marker list shows them.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const take = state.takes.find((t) => t.name === 'Kapitel Eins');
if (!take) throw new Error(`no take: ${takeNames().join(', ')}`);
await selectTake('Kapitel Eins');
await until(() => $('marks-list').children.length === (take.markers || []).length);
return {
  markers: take.markers.map((m) => `${m.frame}:${m.name}`),
  rows: [...$('marks-list').querySelectorAll('li input')].map((i) => i.value || i.placeholder),
  summary: $('marks-summary').textContent,
};
