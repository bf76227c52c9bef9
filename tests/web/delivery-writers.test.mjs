// The delivered files' own bytes: WAV bext/cue/labl chunks, ID3v2 and Vorbis
// comments, the MP3 Info frame, the FLAC stream header and Ogg Opus pages;
// each container is also handed to ffprobe/ffmpeg, fed with frames ffmpeg
// encoded, to see that a real reader takes what the writers make.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';

import { bextChunk, cueChunks, hundredths } from '../../web/sorvel-voiceover/js/audio/wav-chunks.js';
import { deliveryTags, id3v2, vorbisComment } from '../../web/sorvel-voiceover/js/audio/tags.js';
import { infoFrame, Mp3StreamWriter, mp3FrameHeader } from '../../web/sorvel-voiceover/js/audio/mp3-stream.js';
import { flacFrameSamples, FlacStreamWriter, readStreamInfo } from '../../web/sorvel-voiceover/js/audio/flac-stream.js';
import { oggCrc, OggOpusWriter, opusPacketSamples } from '../../web/sorvel-voiceover/js/audio/ogg-opus.js';
import { PCM16, wavHeader } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { hasFfmpeg, sine, withWav } from './support/audio-fixtures.mjs';

const text = (bytes, from, to) => Buffer.from(bytes.subarray(from, to)).toString('latin1');
const loudness = { integrated: -23.04, range: 5.216, truePeak: -1.5, momentaryMax: -15.1, shortTermMax: -18.25 };
const tags = deliveryTags({ title: 'Kapitel 1 – Anfang', artist: 'Jörg Sprecher', album: 'Hörbuch', track: '1', loudness });

function probe(file, entries) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', ...entries, file]).toString());
}

test('bext version 2 carries the description, originator, date and the loudness in hundredths', () => {
  const date = new Date(2026, 11, 17, 9, 5, 7);
  const c = bextChunk({ description: 'Größe', date, loudness, codingHistory: 'A=PCM,F=48000,W=24,M=mono\r\n' });
  const v = new DataView(c.buffer);
  assert.equal(text(c, 0, 4), 'bext');
  assert.equal(v.getUint32(4, true), 602 + 27);
  const body = c.subarray(8);
  const bv = new DataView(body.buffer, body.byteOffset);
  assert.equal(text(body, 0, 7), 'Groesse');
  assert.equal(body[7], 0);
  assert.equal(text(body, 256, 272), 'Sorvel Voiceover');
  assert.equal(text(body, 320, 338), '2026-12-1709:05:07');
  assert.equal(bv.getUint16(346, true), 2);
  const fields = [0, 1, 2, 3, 4].map((i) => bv.getInt16(412 + 2 * i, true));
  assert.deepEqual(fields, [-2304, 522, -150, -1510, -1825]);
  assert.equal(text(body, 602, 629), 'A=PCM,F=48000,W=24,M=mono\r\n');
  // Chunks stay word-aligned: an odd history gets a pad byte the size leaves out.
  const odd = bextChunk({ codingHistory: 'x' });
  assert.equal(odd.length, 8 + 604);
  assert.equal(new DataView(odd.buffer).getUint32(4, true), 603);
});

test('loudness fields: silence and out-of-range values', () => {
  const cases = [
    [-Infinity, 0x7fff], [NaN, 0x7fff], [-23, -2300], [0.004, 0], [-400, -32768], [400, 32766],
  ];
  for (const [value, want] of cases) assert.equal(hundredths(value), want, String(value));
  const silent = bextChunk({ loudness: { integrated: -Infinity, range: 0, truePeak: -Infinity, momentaryMax: -Infinity, shortTermMax: -Infinity } });
  const bv = new DataView(silent.buffer, 8);
  assert.deepEqual([0, 1, 2].map((i) => bv.getInt16(412 + 2 * i, true)), [0x7fff, 0, 0x7fff]);
});

test('markers become cue points with their names in labl entries', () => {
  assert.equal(cueChunks([]).length, 0);
  const c = cueChunks([{ frame: 48000, name: 'Kapitel 1' }, { frame: 96000, name: 'Zwei' }]);
  const v = new DataView(c.buffer);
  assert.equal(text(c, 0, 4), 'cue ');
  assert.equal(v.getUint32(4, true), 4 + 48);
  assert.equal(v.getUint32(8, true), 2);
  assert.deepEqual([v.getUint32(12, true), v.getUint32(16, true), text(c, 20, 24), v.getUint32(32, true)], [1, 48000, 'data', 48000]);
  assert.equal(v.getUint32(36 + 20, true), 96000);
  const list = 8 + 52;
  assert.equal(text(c, list, list + 4), 'LIST');
  assert.equal(text(c, list + 8, list + 12), 'adtl');
  assert.equal(text(c, list + 12, list + 16), 'labl');
  assert.equal(v.getUint32(list + 16, true), 4 + 10); // id + "Kapitel 1\0"
  assert.equal(text(c, list + 24, list + 33), 'Kapitel 1');
  assert.equal(v.getUint32(list + 4, true), c.length - list - 8);
});

test('labl entries hold each name as UTF-8 bytes with a NUL, padded to an even size', () => {
  // Walks the LIST/adtl chunk and returns [id, bytes of the text, declared size, bytes the chunk takes].
  const labels = (c) => {
    const v = new DataView(c.buffer, c.byteOffset);
    const list = 8 + v.getUint32(4, true);
    const end = list + 8 + v.getUint32(list + 4, true);
    assert.equal(end, c.length, 'the LIST chunk ends the bytes');
    const out = [];
    for (let o = list + 12; o < end;) {
      assert.equal(text(c, o, o + 4), 'labl');
      const size = v.getUint32(o + 4, true);
      const body = c.subarray(o + 8, o + 8 + size);
      assert.equal(body[size - 1], 0, 'NUL ends the text');
      out.push([v.getUint32(o + 8, true), Buffer.from(body.subarray(4, size - 1)), size, 8 + size + (size & 1)]);
      o += 8 + size + (size & 1);
    }
    return out;
  };
  for (const [what, name, bytes] of [
    ['odd text: id, text and NUL make an odd size, one pad byte follows', 'Ab', [0x41, 0x62]],
    ['even text: no pad byte', 'Abc', [0x41, 0x62, 0x63]],
    ['umlauts as UTF-8', 'Über', [0xc3, 0x9c, 0x62, 0x65, 0x72]],
    ['beyond the BMP', '🎙', [0xf0, 0x9f, 0x8e, 0x99]],
    ['empty name: just the NUL', '', []],
    ['a NUL inside does not end the label early', 'a\u0000b', [0x61, 0x20, 0x62]],
  ]) {
    const c = cueChunks([{ frame: 10, name: 'X' }, { frame: 20, name }]);
    const [first, second] = labels(c);
    assert.deepEqual(first, [1, Buffer.from('X'), 6, 14], what);
    assert.deepEqual([second[0], [...second[1]]], [2, bytes], what);
    assert.equal(second[2], 4 + bytes.length + 1, what);
    assert.equal(second[3] % 2, 0, what);
  }
});

test('a WAV with bext and markers reads back in ffprobe', (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  const rate = 48000;
  const frames = rate * 2;
  const extra = Buffer.concat([
    bextChunk({ description: 'Probe', date: new Date(2026, 0, 2, 3, 4, 5), loudness }),
    cueChunks([{ frame: 24000, name: 'Anfang' }, { frame: 72000, name: 'Schluss' }]),
  ]);
  const header = wavHeader(PCM16, 1, rate, frames, extra);
  const data = Buffer.alloc(frames * 2);
  withWav([new Float32Array(1)], rate, (_, dir) => {
    const file = join(dir, 'out.wav');
    writeFileSync(file, Buffer.concat([header, data]));
    const p = probe(file, ['-show_format', '-show_streams', '-show_chapters']);
    assert.equal(p.streams[0].duration_ts ?? Math.round(Number(p.streams[0].duration) * rate), frames);
    // ffmpeg's names for description, originator, date and time.
    const { comment, encoded_by: by, date, creation_time: time } = p.format.tags;
    assert.deepEqual([comment, by, date, time], ['Probe', 'Sorvel Voiceover', '2026-01-02', '03:04:05']);
    assert.deepEqual(p.chapters.map((c) => [Number(c.start_time), c.tags && c.tags.title]), [[0.5, 'Anfang'], [1.5, 'Schluss']]);
  });
});

test('ID3v2.4 and Vorbis comments hold the names and the loudness', () => {
  assert.deepEqual(tags.slice(4), [
    ['LOUDNESS_VALUE', '-23.0 LUFS'], ['LOUDNESS_RANGE', '5.2 LU'], ['MAX_TRUE_PEAK_LEVEL', '-1.5 dBTP'],
    ['MAX_MOMENTARY_LOUDNESS', '-15.1 LUFS'], ['MAX_SHORT_TERM_LOUDNESS', '-18.3 LUFS'],
  ]);
  assert.deepEqual(deliveryTags({ title: 'x', artist: ' ', loudness: null }), [['TITLE', 'x']]);
  const id3 = id3v2([['TITLE', 'Ä'], ['LOUDNESS_RANGE', '5 LU']]);
  assert.deepEqual([...id3.subarray(0, 10)], [0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, id3.length - 10]);
  assert.equal(text(id3, 10, 14), 'TIT2');
  assert.deepEqual([...id3.subarray(14, 21)], [0, 0, 0, 3, 0, 0, 3]);
  assert.equal(Buffer.from(id3.subarray(21, 23)).toString('utf8'), 'Ä');
  assert.equal(text(id3, 23, 27), 'TXXX');
  assert.equal(Buffer.from(id3.subarray(34)).toString('utf8'), 'LOUDNESS_RANGE\u00005 LU');
  // Sizes are syncsafe: 200 bytes of text is 0x01 0x48, never a byte over 0x7f.
  const big = id3v2([['TITLE', 'a'.repeat(200)]]);
  assert.deepEqual([...big.subarray(6, 10)], [0, 0, 1, (211 - 128)]);
  const vc = vorbisComment([['TITLE', 'Ü'], ['A=B', 'c']], 'v');
  assert.deepEqual([...vc], [1, 0, 0, 0, 0x76, 2, 0, 0, 0, 8, 0, 0, 0, ...Buffer.from('TITLE=Ü'), 5, 0, 0, 0, ...Buffer.from('A_B=c')]);
});

// MP3 frames without any header of ffmpeg's, split at arbitrary points.
function mp3Frames(dir, seconds, rate, channels, kbps) {
  const file = join(dir, 'raw.mp3');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=f=440:r=${rate}:d=${seconds}`, '-ac', String(channels),
    '-c:a', 'libmp3lame', '-b:a', `${kbps}k`, '-write_xing', '0', '-id3v2_version', '0', '-f', 'mp3', '-y', file]);
  return new Uint8Array(readFileSync(file));
}

test('MP3: the Info frame announces the frames, the tags come first, ffprobe sees both', (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  for (const [rate, channels, kbps] of [[44100, 1, 192], [48000, 2, 320], [44100, 2, 128]]) {
    withWav([new Float32Array(1)], rate, (_, dir) => {
      const raw = mp3Frames(dir, 3, rate, channels, kbps);
      let frames = 0;
      for (let o = 0; o < raw.length; o += mp3FrameHeader(raw, o).bytes) frames++;
      const writer = new Mp3StreamWriter({ frameCount: frames, tags });
      const parts = [];
      for (let o = 0; o < raw.length; o += 1001) parts.push(...writer.push(raw.subarray(o, o + 1001)));
      parts.push(...writer.finish());
      const file = join(dir, 'out.mp3');
      writeFileSync(file, Buffer.concat(parts));
      const info = parts[1];
      assert.equal(info.length, Math.floor((144000 * kbps) / rate));
      const p = probe(file, ['-show_format', '-show_streams']);
      const label = `${rate}/${channels}/${kbps}`;
      assert.equal(Number(p.streams[0].bit_rate), kbps * 1000, label);
      assert.equal(p.streams[0].channels, channels, label);
      assert.ok(Math.abs(Number(p.format.duration) - (frames * 1152) / rate) < 0.001, `${label}: ${p.format.duration}`);
      assert.equal(p.format.tags.title, 'Kapitel 1 – Anfang');
      assert.equal(p.format.tags.artist, 'Jörg Sprecher');
      assert.equal(p.format.tags.album, 'Hörbuch');
      assert.equal(p.format.tags.track, '1');
      assert.equal(p.format.tags.LOUDNESS_VALUE, '-23.0 LUFS');
      assert.equal(p.format.tags.MAX_TRUE_PEAK_LEVEL, '-1.5 dBTP');
    });
  }
});

test('MP3: a stream that does not hold the announced frames is refused', () => {
  const frame = infoFrame(Uint8Array.of(0xff, 0xfb, 0xb4, 0xc4), 0); // 192 kbit/s, 48 kHz, mono
  assert.equal(frame.length, 576);
  assert.equal(text(frame, 21, 25), 'Info');
  const writer = new Mp3StreamWriter({ frameCount: 3 });
  writer.push(frame);
  writer.push(frame);
  assert.throws(() => writer.finish(), /2 statt 3 Rahmen/);
  const cut = new Mp3StreamWriter({ frameCount: 1 });
  cut.push(frame.subarray(0, 100));
  assert.throws(() => cut.finish(), /Rahmen/);
  assert.throws(() => new Mp3StreamWriter({ frameCount: 1 }).push(Uint8Array.of(1, 2, 3, 4, 5)), /Rahmen/);
});

// FLAC frames of ffmpeg's encoder, cut out of its stream at the frame sync
// codes (checked by the header's CRC-8).
function crc8(bytes) {
  let crc = 0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) crc = crc & 0x80 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
  }
  return crc;
}
function flacPieces(bytes) {
  let o = 4;
  for (;;) {
    const last = bytes[o] & 0x80;
    o += 4 + ((bytes[o + 1] << 16) | (bytes[o + 2] << 8) | bytes[o + 3]);
    if (last) break;
  }
  const starts = [];
  for (let i = o; i < bytes.length - 16; i++) {
    if (bytes[i] !== 0xff || bytes[i + 1] !== 0xf8) continue;
    for (let len = 5; len <= 16; len++) {
      if (crc8(bytes.subarray(i, i + len - 1)) === bytes[i + len - 1]) {
        starts.push(i);
        break;
      }
    }
  }
  const pieces = [bytes.subarray(0, 10), bytes.subarray(10, o)]; // the header, split anywhere
  starts.forEach((s, k) => pieces.push(bytes.subarray(s, k + 1 < starts.length ? starts[k + 1] : bytes.length)));
  return pieces;
}

test('FLAC: our stream header declares the take\'s exact length and tags; frames past it are dropped', (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  for (const [bits, sampleFmt] of [[16, 's16'], [24, 's32']]) {
    const rate = 48000;
    const tone = sine(-6, 2, rate, 440);
    withWav([tone, tone], rate, (input, dir) => {
      const encoded = join(dir, 'enc.flac');
      execFileSync('ffmpeg', ['-v', 'error', '-i', input, '-sample_fmt', sampleFmt, ...(bits === 24 ? ['-bits_per_raw_sample', '24'] : []),
        '-frame_size', '4608', '-c:a', 'flac', '-y', encoded]);
      const pieces = flacPieces(new Uint8Array(readFileSync(encoded)));
      const frames = rate * 2 - 5000; // the take is shorter than what was encoded
      const writer = new FlacStreamWriter({ frames, tags });
      const parts = [];
      for (const p of pieces) parts.push(...writer.push(p));
      parts.push(...writer.finish());
      const info = readStreamInfo(parts[1].subarray(4));
      assert.deepEqual([info.sampleRate, info.channelCount, info.bits], [rate, 2, bits]);
      // Whole frames until the take is covered: 96000 - 5000 samples need 20 of 4608.
      const kept = parts.slice(3).reduce((n, f) => n + flacFrameSamples(f), 0);
      assert.equal(kept, 20 * 4608);
      const file = join(dir, 'out.flac');
      writeFileSync(file, Buffer.concat(parts));
      const p = probe(file, ['-show_format', '-show_streams']);
      assert.equal(Number(p.streams[0].duration_ts), frames, `${bits} bit`);
      assert.equal(Number(p.streams[0].bits_per_raw_sample), bits);
      assert.equal(p.format.tags.TITLE, 'Kapitel 1 – Anfang');
      assert.equal(p.format.tags.LOUDNESS_RANGE, '5.2 LU');
      // ffmpeg decodes it without complaint.
      execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', file, '-f', 'null', '-']);
    });
  }
  assert.throws(() => new FlacStreamWriter({ frames: 1 }).push(Uint8Array.of(1, 2, 3, 4)), /keinen Datenstrom/);
  assert.throws(() => new FlacStreamWriter({ frames: 1 }).finish(), /zu wenig/);
});

// Opus packets out of an Ogg file of ffmpeg's.
function oggPackets(bytes) {
  const packets = [];
  let partial = [];
  for (let o = 0; o < bytes.length; ) {
    const segments = bytes[o + 26];
    const lacing = bytes.subarray(o + 27, o + 27 + segments);
    let at = o + 27 + segments;
    for (const l of lacing) {
      partial.push(bytes.subarray(at, at + l));
      at += l;
      if (l < 255) {
        packets.push(Buffer.concat(partial));
        partial = [];
      }
    }
    o = at;
  }
  return packets;
}

test('Ogg Opus: pages check out, granules end the audio at the take\'s length, ffprobe reads the tags', (t) => {
  if (!hasFfmpeg()) return t.skip('ffmpeg is not installed');
  const rate = 48000;
  const tone = sine(-6, 3, rate, 440);
  withWav([tone], rate, (input, dir) => {
    const encoded = join(dir, 'enc.opus');
    execFileSync('ffmpeg', ['-v', 'error', '-i', input, '-c:a', 'libopus', '-b:a', '64k', '-y', encoded]);
    const [, , ...audio] = oggPackets(new Uint8Array(readFileSync(encoded)));
    const frames = rate * 3 - 1234;
    const writer = new OggOpusWriter({ channelCount: 1, preSkip: 312, inputRate: 44100, frames, tags });
    const pages = [];
    for (const p of audio) pages.push(...writer.push(p));
    pages.push(...writer.finish());
    // Every page's CRC is the CRC of the page with the field zeroed.
    for (const page of pages) {
      const copy = page.slice();
      const crc = new DataView(page.buffer, page.byteOffset).getUint32(22, true);
      copy.fill(0, 22, 26);
      assert.equal(oggCrc(copy), crc);
    }
    const last = pages.at(-1);
    assert.equal(last[5], 4);
    assert.equal(Number(new DataView(last.buffer, last.byteOffset).getBigInt64(6, true)), 312 + frames);
    assert.equal(pages[0][5], 2);
    const file = join(dir, 'out.opus');
    writeFileSync(file, Buffer.concat(pages));
    const p = probe(file, ['-show_format', '-show_streams']);
    assert.equal(p.streams[0].codec_name, 'opus');
    // ffprobe's duration counts the pre-skip; the decoded samples do not.
    assert.ok(Math.abs(Number(p.format.duration) - (frames + 312) / rate) < 0.001, p.format.duration);
    assert.equal(p.streams[0].tags.ALBUM, 'Hörbuch');
    assert.equal(p.streams[0].tags.MAX_SHORT_TERM_LOUDNESS, '-18.3 LUFS');
    const decoded = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-ar', '48000', '-']);
    assert.equal(decoded.length / 2, frames);
  });
  // CELT 20 ms; CELT 2.5 ms twice; SILK 40 ms; SILK 60 ms twice (code 3); hybrid 10 ms twice.
  const tocs = [[0xf8], [0x81], [0x10], [0x1b, 0x02], [0x62]];
  assert.deepEqual(tocs.map((p) => opusPacketSamples(Uint8Array.from(p))), [960, 240, 1920, 5760, 960]);
  assert.throws(() => new OggOpusWriter({ channelCount: 1, preSkip: 312, inputRate: 48000, frames: 100 }).finish(), /zu wenig/);
});
