#include "gtk/content/pinned_file_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bridge/error_text.hpp"

namespace sorvel::gtk {
namespace {

struct Pinned {
  std::shared_ptr<content::PinnedFile> file;
  std::string name;
  guint64 offset = 0;
};

}  // namespace
}  // namespace sorvel::gtk

extern "C" {

typedef struct {
  GInputStream parent;
  sorvel::gtk::Pinned* pinned;
} SorvelPinnedStream;

typedef struct {
  GInputStreamClass parent;
} SorvelPinnedStreamClass;

G_DEFINE_TYPE(SorvelPinnedStream, sorvel_pinned_stream, G_TYPE_INPUT_STREAM)

static gssize sorvel_pinned_stream_read(GInputStream* stream, void* buffer, gsize count,
                                        GCancellable* cancellable, GError** error) {
  auto& pinned = *reinterpret_cast<SorvelPinnedStream*>(stream)->pinned;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const guint64 left = pinned.file->size() - std::min(pinned.offset, pinned.file->size());
  if (left == 0 || count == 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<guint64>(count, left));
  ssize_t got = -1;
  do {
    got = ::pread(pinned.file->fd(), buffer, want, static_cast<off_t>(pinned.offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int err = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err),
                "Die abgelegte Datei „%s“ kann nicht mehr gelesen werden: %s", pinned.name.c_str(),
                sorvel::bridge::describeError(err).c_str());
    return -1;
  }
  if (got == 0) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                "Die abgelegte Datei „%s“ ist kürzer geworden und kann nicht mehr gelesen werden.",
                pinned.name.c_str());
    return -1;
  }
  pinned.offset += static_cast<guint64>(got);
  return got;
}

static void sorvel_pinned_stream_finalize(GObject* object) {
  delete reinterpret_cast<SorvelPinnedStream*>(object)->pinned;
  G_OBJECT_CLASS(sorvel_pinned_stream_parent_class)->finalize(object);
}

static void sorvel_pinned_stream_class_init(SorvelPinnedStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = sorvel_pinned_stream_read;
  G_OBJECT_CLASS(klass)->finalize = sorvel_pinned_stream_finalize;
}

static void sorvel_pinned_stream_init(SorvelPinnedStream* self) { self->pinned = nullptr; }

}  // extern "C"

namespace sorvel::gtk {

GInputStream* pinnedFileStreamNew(std::shared_ptr<content::PinnedFile> file, std::string name) {
  auto* stream =
      static_cast<SorvelPinnedStream*>(g_object_new(sorvel_pinned_stream_get_type(), nullptr));
  stream->pinned = new Pinned{std::move(file), std::move(name), 0};
  return G_INPUT_STREAM(stream);
}

}  // namespace sorvel::gtk
