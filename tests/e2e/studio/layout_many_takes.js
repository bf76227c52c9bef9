// Twenty more short takes, so the list is longer than the panel at any window size.
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 22050;
const tone = new Float32Array(rate / 4).map((_, i) => 0.3 * Math.sin(i / 5));
const before = takeNames().length;
chooseFiles(Array.from({ length: 20 }, (_, i) => new File([encodeWav([tone], rate)], `Satz ${i + 1}.wav`, { type: 'audio/wav' })));
if (!(await until(() => takeNames().length === before + 20, 60000))) throw new Error(`takes: ${takeNames().length}`);
return { takes: takeNames().length };
