// The take a killed punch-and-roll was recording into: its samples against
// the tone punch_until_killed.js imported.
const { state } = await import('./js/ui/studio-state.js');
const take = state.takes.find((t) => t.name === 'Vorlauf');
if (!take) throw new Error(`no take "Vorlauf": ${takeNames().join(' | ')}`);
const [samples] = await takeSamples(take);
const tone = Float32Array.from({ length: 6 * 44100 }, (_, i) => 0.1 * Math.sin(i / 15));
return { length: samples.length, worst: largestDifference(tone, samples, 0, Math.min(tone.length, samples.length)) };
