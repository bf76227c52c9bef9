// MPEG audio layer I and II to interleaved float samples, for the import
// worker: libmpg123 in feed mode, given the file's bytes as they are read.
// Each call decodes the whole frames those bytes complete and hands them out,
// so nothing is held here but a frame's worth of input.
#include <stdlib.h>
#include <string.h>
#include <mpg123.h>

#define EXPORT(name) __attribute__((export_name(#name)))

typedef struct {
  mpg123_handle *mh;
  long rate;
  int channels;
  unsigned char *output;
  size_t size, capacity;
} decoder;

static int last_error;

EXPORT(mpeg_open) decoder *mpeg_open(void) {
  decoder *d = calloc(1, sizeof *d);
  if (!d) return 0;
  d->mh = mpg123_new(NULL, &last_error);
  if (!d->mh) {
    free(d);
    return 0;
  }
  mpg123_param(d->mh, MPG123_FLAGS, MPG123_QUIET, 0);
  // Samples as they come: no resampling, every rate and channel count in float.
  mpg123_format_none(d->mh);
  const long *rates;
  size_t count;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; i++) mpg123_format(d->mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if ((last_error = mpg123_open_feed(d->mh)) != MPG123_OK) {
    mpg123_delete(d->mh);
    free(d);
    return 0;
  }
  return d;
}

EXPORT(mpeg_error) int mpeg_error(void) { return last_error; }

EXPORT(mpeg_rate) int mpeg_rate(decoder *d) { return (int)d->rate; }

EXPORT(mpeg_channels) int mpeg_channels(decoder *d) { return d->channels; }

EXPORT(mpeg_layer) int mpeg_layer(decoder *d) {
  struct mpg123_frameinfo2 info;
  return mpg123_info2(d->mh, &info) == MPG123_OK ? info.layer : 0;
}

// Feeds `length` bytes: the frames decoded (interleaved at mpeg_output()),
// -1 on an error, -2 when the rate or channels change within the stream.
EXPORT(mpeg_decode) int mpeg_decode(decoder *d, const unsigned char *bytes, int length) {
  d->size = 0;
  if (length > 0 && (last_error = mpg123_feed(d->mh, bytes, length)) != MPG123_OK) return -1;
  for (;;) {
    off_t num;
    unsigned char *audio;
    size_t got;
    int code = mpg123_decode_frame(d->mh, &num, &audio, &got);
    if (code == MPG123_NEW_FORMAT) {
      long rate;
      int channels, encoding;
      mpg123_getformat(d->mh, &rate, &channels, &encoding);
      if (d->rate && (rate != d->rate || channels != d->channels)) return -2;
      d->rate = rate;
      d->channels = channels;
      continue;
    }
    if (code == MPG123_NEED_MORE || code == MPG123_DONE) break;
    if (code != MPG123_OK) {
      last_error = code;
      return -1;
    }
    if (d->size + got > d->capacity) {
      size_t want = (d->size + got) * 2;
      unsigned char *grown = realloc(d->output, want);
      if (!grown) return -1;
      d->output = grown;
      d->capacity = want;
    }
    memcpy(d->output + d->size, audio, got);
    d->size += got;
  }
  return d->channels ? (int)(d->size / (sizeof(float) * d->channels)) : 0;
}

EXPORT(mpeg_output) unsigned char *mpeg_output(decoder *d) { return d->output; }

EXPORT(mpeg_close) void mpeg_close(decoder *d) {
  mpg123_delete(d->mh);
  free(d->output);
  free(d);
}

EXPORT(mpeg_malloc) void *mpeg_malloc(int size) { return malloc(size); }

EXPORT(mpeg_free) void mpeg_free(void *p) { free(p); }
