// Hints that tell takes of the same name apart in the list: their creation
// time, with the date when they were made on different days, and a running
// number where even that is equal. Takes with a name of their own get none.

const two = (n) => String(n).padStart(2, '0');
const clock = (d) => `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
const day = (d) => `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()}`;

// takes: [{ id, name, created (ms since the epoch) }] in list order.
// Returns a Map from id to hint text.
export function sameNameHints(takes) {
  const groups = new Map();
  for (const take of takes) {
    const key = String(take.name).trim().toLocaleLowerCase('de');
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(take);
  }
  const hints = new Map();
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const dates = group.map((t) => (Number.isFinite(t.created) ? new Date(t.created) : null));
    const days = new Set(dates.map((d) => (d ? day(d) : '')));
    const texts = dates.map((d) => (d ? (days.size > 1 ? `${day(d)} ${clock(d)}` : clock(d)) : ''));
    const counts = new Map();
    for (const text of texts) counts.set(text, (counts.get(text) || 0) + 1);
    const seen = new Map();
    group.forEach((take, i) => {
      let text = texts[i];
      if (counts.get(text) > 1 || !text) {
        const n = (seen.get(text) || 0) + 1;
        seen.set(text, n);
        text = text ? `${text} (${n})` : `Nr. ${n}`;
      }
      hints.set(take.id, text);
    });
  }
  return hints;
}
