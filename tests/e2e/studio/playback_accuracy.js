// Plays a 997 Hz tone through the studio's stream player into an offline
// context of the engine, at the take's own rate and at another, and compares
// what came out with the ideal tone: the error anywhere, and the loudest one.
// A seam between two pieces or the engine's own rate conversion shows as an
// error far above the tone's rounding.
const { streamWav } = await import('./js/platform/stream-player.js');
const { bytesOf, encodeWav, readWavInfo, FLOAT32 } = await import('./js/audio/wav.js');
const results = [];
for (const [takeRate, outRate] of [[48000, 48000], [48000, 44100], [44100, 48000]]) {
  const seconds = 2;
  const f = 997;
  const tone = Float32Array.from({ length: seconds * takeRate }, (_, i) => 0.5 * Math.sin((2 * Math.PI * f * i) / takeRate));
  const blob = new Blob([encodeWav([tone], takeRate, { format: FLOAT32 })]);
  const info = await readWavInfo(blob);
  const context = new OfflineAudioContext(1, outRate * (seconds + 1), outRate);
  // All pieces of the two seconds are scheduled before rendering starts: the
  // player reads them at once, since the offline clock stands still.
  const end = info.dataOffset + info.frames * info.blockAlign;
  let lastRead;
  const allRead = new Promise((resolve) => (lastRead = resolve));
  const read = async (b, start, stop) => {
    const bytes = await bytesOf(b, start, stop);
    if (stop >= end) setTimeout(lastRead, 0);
    return bytes;
  };
  await streamWav(context, blob, info, 0, info.frames, context.destination, { read, setTimer: () => 0, clearTimer: () => {} });
  await allRead;
  const out = (await context.startRendering()).getChannelData(0);
  let first = 0;
  while (first < out.length && out[first] === 0) first++;
  // The tone's phase at the first sounding frame, found to a twentieth of a frame.
  const errorFrom = (t0, from, to) => {
    let worst = 0;
    let sum = 0;
    for (let i = from; i < to; i++) {
      const d = Math.abs(out[i] - 0.5 * Math.sin(2 * Math.PI * f * (i / outRate - t0)));
      sum += d * d;
      if (d > worst) worst = d;
    }
    return { worst, rms: Math.sqrt(sum / (to - from)) };
  };
  let t0 = first / outRate;
  let best = Infinity;
  for (let k = -20; k <= 20; k++) {
    const t = (first + k / 20) / outRate;
    const { rms } = errorFrom(t, first + 100, first + 2000);
    if (rms < best) [best, t0] = [rms, t];
  }
  // After the resampler's first few frames, up to shortly before the end.
  const { worst, rms } = errorFrom(t0, first + 64, first + Math.floor((seconds - 0.01) * outRate));
  const db = (x) => Math.round(20 * Math.log10(x) * 10) / 10;
  results.push({ takeRate, outRate, first, worstDb: db(worst), rmsDb: db(rms) });
}
return results;
