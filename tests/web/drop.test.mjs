import assert from 'node:assert/strict';
import { test } from 'node:test';

import { droppedFile, isMediaFile, mediaOfDrop } from '../../web/sorvel-voiceover/js/ui/drop.js';

test('audio and video files are taken, by type or, without one, by name', () => {
  const cases = [
    [{ name: 'take.wav', type: 'audio/x-wav' }, true],
    [{ name: 'clip', type: 'video/mp4' }, true],
    [{ name: 'TAKE.WAV', type: '' }, true],
    [{ name: 'interview.m4a', type: 'application/octet-stream' }, true],
    [{ name: 'film.mkv', type: '' }, true],
    [{ name: 'Sendung.mp2', type: '' }, true],
    // The desktop names a transport stream by its name alone, as a translation file.
    [{ name: 'Nachrichten.ts', type: 'text/vnd.trolltech.linguist' }, true],
    [{ name: 'Nachrichten.ts', type: 'application/x-linguist' }, false],
    [{ name: 'notes.txt.ts2', type: 'text/plain' }, false],
    [{ name: 'notes.txt', type: 'text/plain' }, false],
    [{ name: 'page.html', type: 'text/html' }, false],
    [{ name: 'take.wav.html', type: '' }, false],
    [{ name: 'evil.wav', type: 'text/html' }, false],
    [{ name: 'wav', type: '' }, false],
    [{ name: '.wav', type: '' }, true],
    [{ name: 'noext', type: '' }, false],
    [{}, false],
  ];
  for (const [file, expected] of cases) assert.equal(isMediaFile(file), expected, JSON.stringify(file));
});

test('of a drop the window announced, only its audio and video files under dropped-file addresses are read', () => {
  const at = (token) => `sorvel-app://app/.dropped/${token}`;
  const detail = {
    files: [
      { name: 'Sprecher.wav', type: 'audio/x-wav', size: 10, url: at('a1') },
      { name: 'page.html', type: 'text/html', size: 10, url: at('b2') },
      { name: 'clip.mov', type: '', size: 10, url: at('c3') },
      // Addresses the window never hands out for drops.
      { name: 'index.wav', type: 'audio/x-wav', url: 'sorvel-app://app/sorvel-voiceover/index.html' },
      { name: 'remote.wav', type: 'audio/x-wav', url: 'https://example.invalid/a.wav' },
      { name: 'nourl.wav', type: 'audio/x-wav' },
      null,
    ],
  };
  assert.deepEqual(mediaOfDrop(detail).map((f) => f.name), ['Sprecher.wav', 'clip.mov']);
  for (const empty of [undefined, null, {}, { files: 'x' }]) assert.deepEqual(mediaOfDrop(empty), []);
});

// fetch as the window answers a dropped-file address: the body in pieces of
// the given sizes, optionally cut short or failing.
function serve(bytes, { pieces = [65536], status = 200, cutAt = null } = {}) {
  globalThis.fetch = async (url, { signal } = {}) => {
    let at = 0;
    let k = 0;
    const end = cutAt ?? bytes.length;
    const body = new ReadableStream({
      pull(controller) {
        if (signal?.aborted) return controller.error(new DOMException('abgebrochen', 'AbortError'));
        if (at >= end) return controller.close();
        const n = Math.min(pieces[k++ % pieces.length], end - at);
        controller.enqueue(bytes.slice(at, at + n));
        at += n;
      },
    });
    return new Response(body, { status, headers: { 'Content-Type': 'audio/wav' } });
  };
}

test('a dropped file is streamed into a File with rising progress; failures and a cancel reject', async (t) => {
  const saved = globalThis.fetch;
  t.after(() => (globalThis.fetch = saved));
  const bytes = Uint8Array.from({ length: 9 << 20 }, (_, i) => (i * 7 + (i >> 12)) & 0xff);
  const entry = { name: 'Take.wav', type: '', size: bytes.length, url: 'sorvel-app://app/.dropped/x' };
  for (const pieces of [[65536], [3 << 20, 1, 17]]) {
    serve(bytes, { pieces });
    const seen = [];
    const file = await droppedFile(entry).read(new AbortController().signal, (f) => seen.push(f));
    assert.equal(file.name, 'Take.wav');
    assert.equal(file.type, 'audio/wav');
    assert.deepEqual(new Uint8Array(await file.arrayBuffer()), bytes, `pieces ${pieces}`);
    assert.equal(seen.at(-1), 1);
    assert.ok(seen.every((f, i) => i === 0 || f >= seen[i - 1]), 'progress rises');
  }
  serve(bytes, { status: 404 });
  await assert.rejects(droppedFile(entry).read(new AbortController().signal), { message: 'Die Datei ist nicht mehr lesbar.' });
  // A file that shrank while it was read is not taken as whole.
  serve(bytes, { cutAt: 1000 });
  await assert.rejects(droppedFile(entry).read(new AbortController().signal), { message: 'Die Datei ist nicht mehr lesbar.' });
  const stop = new AbortController();
  serve(bytes, { pieces: [1 << 20] });
  const reading = droppedFile(entry).read(stop.signal, (f) => f > 0.2 && stop.abort());
  await assert.rejects(reading, { name: 'AbortError' });
});
