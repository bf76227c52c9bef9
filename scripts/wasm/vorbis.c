// Vorbis packets to interleaved float samples, for the import worker: a thin
// layer over libvorbis's synthesis API, one packet a call, so nothing is held
// here but the decoder's overlap.
#include <stdlib.h>
#include <string.h>
#include <vorbis/codec.h>

#define EXPORT(name) __attribute__((export_name(#name)))

// Which of Vorbis's channels goes where, by channel count, as ffmpeg orders
// them: Vorbis has L C R, then surrounds and LFE last; WAV has L R C LFE.
static const unsigned char ORDER[8][8] = {
    {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4}, {0, 2, 1, 6, 5, 3, 4}, {0, 2, 1, 7, 5, 6, 3, 4},
};

typedef struct {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_int64_t packetno;
  float *output;
  int capacity;
} decoder;

static int last_error;

static ogg_packet packet_of(decoder *d, unsigned char *bytes, int length) {
  ogg_packet p;
  memset(&p, 0, sizeof p);
  p.packet = bytes;
  p.bytes = length;
  p.b_o_s = d->packetno == 0;
  p.granulepos = -1;
  p.packetno = d->packetno++;
  return p;
}

static void release(decoder *d, int started) {
  if (started) {
    vorbis_block_clear(&d->block);
    vorbis_dsp_clear(&d->dsp);
  }
  vorbis_comment_clear(&d->comment);
  vorbis_info_clear(&d->info);
  free(d->output);
  free(d);
}

// The decoder for the three header packets laid one after another at
// `headers`, or 0 (vorbis_error() says why).
EXPORT(vorbis_open) decoder *vorbis_open(unsigned char *headers, int id, int comments, int setup) {
  decoder *d = calloc(1, sizeof *d);
  if (!d) return 0;
  vorbis_info_init(&d->info);
  vorbis_comment_init(&d->comment);
  int sizes[3] = {id, comments, setup};
  for (int i = 0; i < 3; i++) {
    ogg_packet p = packet_of(d, headers, sizes[i]);
    headers += sizes[i];
    last_error = vorbis_synthesis_headerin(&d->info, &d->comment, &p);
    if (last_error) {
      release(d, 0);
      return 0;
    }
  }
  if (vorbis_synthesis_init(&d->dsp, &d->info)) {
    last_error = -1;
    release(d, 0);
    return 0;
  }
  vorbis_block_init(&d->dsp, &d->block);
  return d;
}

EXPORT(vorbis_error) int vorbis_error(void) { return last_error; }

EXPORT(vorbis_channels) int vorbis_channels(decoder *d) { return d->info.channels; }

EXPORT(vorbis_rate) int vorbis_rate(decoder *d) { return (int)d->info.rate; }

// Decodes one packet: the frames it gives (interleaved at vorbis_output()),
// or -1 when the packet is broken.
EXPORT(vorbis_decode) int vorbis_decode(decoder *d, unsigned char *bytes, int length) {
  ogg_packet p = packet_of(d, bytes, length);
  int code = vorbis_synthesis(&d->block, &p);
  // A packet that is no audio (a stray header) gives nothing.
  if (code == OV_ENOTAUDIO) return 0;
  if (code || vorbis_synthesis_blockin(&d->dsp, &d->block)) {
    last_error = code ? code : -1;
    return -1;
  }
  const int channels = d->info.channels;
  const unsigned char *order = channels <= 8 ? ORDER[channels - 1] : 0;
  int frames = 0;
  float **planes;
  int got;
  while ((got = vorbis_synthesis_pcmout(&d->dsp, &planes)) > 0) {
    int need = (frames + got) * channels;
    if (need > d->capacity) {
      float *grown = realloc(d->output, sizeof(float) * need);
      if (!grown) return -1;
      d->output = grown;
      d->capacity = need;
    }
    for (int c = 0; c < channels; c++) {
      float *to = d->output + frames * channels + c;
      const float *from = planes[order ? order[c] : c];
      for (int i = 0; i < got; i++, to += channels) *to = from[i];
    }
    frames += got;
    vorbis_synthesis_read(&d->dsp, got);
  }
  return frames;
}

EXPORT(vorbis_output) float *vorbis_output(decoder *d) { return d->output; }

EXPORT(vorbis_close) void vorbis_close(decoder *d) { release(d, 1); }

EXPORT(vorbis_malloc) void *vorbis_malloc(int size) { return malloc(size); }

EXPORT(vorbis_free) void vorbis_free(void *p) { free(p); }
