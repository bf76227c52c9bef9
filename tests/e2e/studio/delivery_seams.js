// A 30 s mono tone at 48 kHz exported as MP3 (192 kbit/s at 44.1 kHz) and as
// Opus by the studio's encoding workers, three side by side, so each file is
// joined from stretches; the test decodes the files with ffmpeg and looks at
// the audio around each seam. Answers the files and the seams (in frames of
// each export's rate), and how an export stopped midway ended.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { openByteSink } = await import('./js/platform/bridge.js');
const { encodeInto } = await import('./js/platform/encode-session.js');
const { planSegments } = await import('./js/audio/encode-plan.js');
const { takeMeta } = await import('./js/model/store.js');
const { totalFrames } = await import('./js/model/pieces.js');
const { PCM24 } = await import('./js/audio/wav.js');
const rate = 48000;
await importTones({ Naht: { channels: [sineOf(30, rate, 440, 0.25)], rate, format: PCM24 } });
await selectTake('Naht');
const take = state.takes.find((t) => t.name === 'Naht');
const frames = totalFrames(take.pieces);
const workers = 3;
async function encode(name, codec, sampleRate, kbps) {
  const settings = {
    codec, sampleRate, channelCount: 1, frames: Math.round((frames * sampleRate) / rate), kbps, inputRate: rate,
    tags: [['TITLE', 'Naht'], ['ARTIST', 'Jana Sprecherin']],
  };
  const sink = await openByteSink(name);
  await encodeInto(sink, { job: { take: takeMeta(take), from: 0, to: frames, settings }, workers });
  const path = await sink.finish();
  const seams = planSegments({ codec, frames: settings.frames, takeFrames: frames, takeRate: rate, rate: sampleRate, workers }).slice(1).map((s) => s.keepFrom);
  return { path, seams, frames: settings.frames };
}
const mp3 = await encode('Naht.mp3', 'mp3', 44100, 192);
const opus = await encode('Naht.opus', 'opus', 48000, 64);
// Stopped once a fifth is done: every worker ends and the file is dropped.
const controller = new AbortController();
const sink = await openByteSink('Abgebrochen.mp3');
const settings = { codec: 'mp3', sampleRate: 48000, channelCount: 1, frames, kbps: 128, tags: [] };
let stopped = 'finished';
try {
  await encodeInto(sink, {
    job: { take: takeMeta(take), from: 0, to: frames, settings }, workers, signal: controller.signal,
    progress: (f) => f > 0.2 && controller.abort(),
  });
} catch (error) {
  stopped = error.name;
  await sink.abort();
}
return { mp3, opus, stopped };
