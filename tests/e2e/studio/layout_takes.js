// Three takes named "voice", one with a long name, and a pile of messages:
// the state in which the layout used to break.
await waitForStudio();
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 22050;
const tone = new Float32Array(rate / 2).map((_, i) => 0.3 * Math.sin(i / 7));
const files = [];
for (const name of ['voice', 'voice', 'voice', 'Interview mit Frau Dr. Müller-Lüdenscheidt, zweiter Versuch']) {
  files.push(new File([encodeWav([tone], rate)], `${name}.wav`, { type: 'audio/wav' }));
}
chooseFiles(files);
if (!(await until(() => takeNames().length === 4))) throw new Error(`takes: ${takeNames()}`);
const { showError } = await import('./js/ui/toast.js');
for (let i = 1; i <= 4; i++) showError(`Fehler ${i}: Sichern fehlgeschlagen: Der Ordner ist nicht beschreibbar.`);
return { names: takeNames() };
