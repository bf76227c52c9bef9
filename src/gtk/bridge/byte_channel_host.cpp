#include "gtk/bridge/byte_channel_host.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "bridge/byte_channel_protocol.hpp"
#include "bridge/page_channel.hpp"
#include "content/app_page.hpp"
#include "support/owned_fd.hpp"

namespace sorvel::gtk {
namespace bytes = bridge::bytes;
namespace {

constexpr const char* noData = "Keine Daten";

// A chunk's memfd mapped for reading; the seals keep it from shrinking under
// the mapping or changing while it is written out.
class MappedChunk {
 public:
  MappedChunk(int fd, std::uint64_t size) {
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_WRITE;
    struct stat info {};
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & needed) != needed || fstat(fd, &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) < size || size > bytes::maxChunkBytes) {
      return;
    }
    size_ = static_cast<std::size_t>(size);
    if (size_ == 0) {
      valid_ = true;
      return;
    }
    void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) return;
    data_ = static_cast<const std::uint8_t*>(data);
    valid_ = true;
  }
  ~MappedChunk() {
    if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  MappedChunk(const MappedChunk&) = delete;
  MappedChunk& operator=(const MappedChunk&) = delete;

  bool valid() const { return valid_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool valid_ = false;
};

void sendReply(WebKitUserMessage* message, const bridge::SessionReply& result) {
  WebKitUserMessage* reply =
      webkit_user_message_new(webkit_user_message_get_name(message),
                              g_variant_new(bytes::replyFormat, result.ok, result.text.c_str()));
  webkit_user_message_send_reply(message, reply);  // sinks the floating reply
}

bool hasType(GVariant* params, const char* type) {
  return params && g_variant_is_of_type(params, G_VARIANT_TYPE(type));
}

// The text of a string child; it lives on in params after the child is dropped.
std::string_view stringAt(GVariant* params, gsize index) {
  gsize length = 0;
  const GVariantPtr child(g_variant_get_child_value(params, index));
  const char* text = g_variant_get_string(child.get(), &length);
  return {text, length};
}

}  // namespace

ByteChannelHost::ByteChannelHost(WebKitWebView* view, const bridge::UserFolders& folders,
                                 AppDocument& document, bridge::WorkQueue& disk,
                                 bridge::SaveSyscalls& syscalls)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      document_(document),
      disk_(disk),
      syscalls_(syscalls),
      sessions_(folders, syscalls) {
  documentListener_ = document_.listen([this](const std::string& tag) { sessions_.keepOnly(tag); });
  signal_ = g_signal_connect(view, "user-message-received", G_CALLBACK(onMessage), this);
}

ByteChannelHost::~ByteChannelHost() {
  g_signal_handler_disconnect(view_.get(), signal_);
  document_.stopListening(documentListener_);
}

gboolean ByteChannelHost::onMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || !std::string_view(name).starts_with("sorvel-bytes.")) return FALSE;
  auto* self = static_cast<ByteChannelHost*>(data);
  if (const auto result = self->handle(name, message)) sendReply(message, *result);
  return TRUE;
}

std::optional<bridge::SessionReply> ByteChannelHost::handle(const char* name,
                                                            WebKitUserMessage* message) {
  const std::string_view kind(name);
  GVariant* params = webkit_user_message_get_parameters(message);
  const bool isWrite = kind == bytes::writeMessage;
  if (!hasType(params, isWrite ? "(sst)" : "(ss)")) return bridge::SessionReply::error(noData);
  // Only the module's channel in the app's current document sends these; the
  // view must still show the app's page.
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (!document_.isCurrent(stringAt(params, 0)) || !content::isAppPage(uri ? uri : "")) {
    return bridge::SessionReply::error(bridge::refusedText);
  }
  const std::string_view text = stringAt(params, 1);
  if (isWrite) {
    guint64 size = 0;
    g_variant_get_child(params, 2, "t", &size);
    writeLater(text, size, message);
    return std::nullopt;
  }
  if (kind == bytes::beginMessage) {
    beginLater(text, message);
    return std::nullopt;
  }
  if (kind == bytes::finishMessage) {
    finishLater(text, message);
    return std::nullopt;
  }
  if (kind == bytes::abortMessage) return sessions_.abort(text, document_.tag());
  return bridge::SessionReply::error(noData);
}

void ByteChannelHost::beginLater(std::string_view name, WebKitUserMessage* message) {
  auto prepared = sessions_.prepare(name, document_.tag());
  if (auto* refused = std::get_if<bridge::SessionReply>(&prepared)) {
    return sendReply(message, *refused);
  }
  // Making the folder and the file waits on the disk (and, where the file
  // system has no unnamed files, clears what killed saves left): the disk
  // queue does it, and the session opens when it is done.
  auto opening = std::make_shared<bridge::SaveSessions::Opening>(std::move(std::get<0>(prepared)));
  auto pending = GObjectPtr<WebKitUserMessage>::ref(message);
  const bool queued =
      disk_.submit([this, opening, pending, &sys = syscalls_, alive = alive_]() mutable {
        opening->file = bridge::SaveSessions::open(*opening, sys);
        return bridge::WorkQueue::Continuation([this, opening, pending, alive] {
          // A page that moved on meanwhile gets no session; its file goes unpublished.
          const bool current = !alive.expired() && document_.isCurrent(opening->owner);
          sendReply(pending.get(), current ? sessions_.adopt(std::move(*opening))
                                           : bridge::SessionReply::error(bridge::refusedText));
        });
      });
  if (!queued) sendReply(message, bridge::SessionReply::error(bridge::busyText));
}

void ByteChannelHost::finishLater(std::string_view token, WebKitUserMessage* message) {
  auto taken = sessions_.take(token, document_.tag());
  if (auto* refused = std::get_if<bridge::SessionReply>(&taken))
    return sendReply(message, *refused);
  // The sync to disk of a whole take runs on the disk queue; the page's
  // promise settles when it is done. The web process waits for the reply.
  auto finishing = std::make_shared<bridge::SaveSessions::Finishing>(
      std::move(std::get<bridge::SaveSessions::Finishing>(taken)));
  auto pending = GObjectPtr<WebKitUserMessage>::ref(message);
  const bool queued = disk_.submit([finishing, pending]() mutable {
    bridge::SessionReply result = bridge::SaveSessions::publish(*finishing);
    return bridge::WorkQueue::Continuation([pending, result] { sendReply(pending.get(), result); });
  });
  if (!queued) {
    finishing->file.reset();
    sendReply(message, bridge::SessionReply::error(bridge::busyText));
  }
}

void ByteChannelHost::writeLater(std::string_view token, guint64 size, WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) {
    return sendReply(message, bridge::SessionReply::error(noData));
  }
  auto fd = std::make_shared<OwnedFd>(g_unix_fd_list_get(fds, 0, nullptr));  // a duplicate
  if (!fd->valid()) return sendReply(message, bridge::SessionReply::error(noData));
  auto reserved = sessions_.reserve(token, document_.tag(), size);
  if (auto* refused = std::get_if<bridge::SessionReply>(&reserved)) {
    return sendReply(message, *refused);
  }
  // The write itself can wait on the disk for a long while (dirty pages being
  // flushed), so it runs on the disk queue, in order with the session's other
  // writes and its finish. A failure ends the session as any failure does.
  auto pending = GObjectPtr<WebKitUserMessage>::ref(message);
  auto target = std::get<bridge::SaveSessions::Appending>(reserved).target;
  const bool queued = disk_.submit([this, fd, size, target, pending, token = std::string(token),
                                    document = document_.tag(), alive = alive_]() mutable {
    bridge::SessionReply reply = bridge::SessionReply::error(noData);
    {
      const MappedChunk chunk(fd->get(), size);
      if (chunk.valid())
        reply = bridge::SaveSessions::write(*target, chunk.bytes());
      else
        target->error = EINVAL;
    }
    fd.reset();
    target.reset();
    return bridge::WorkQueue::Continuation([this, pending, reply, token, document, alive] {
      if (!reply.ok && !alive.expired()) sessions_.abort(token, document);
      sendReply(pending.get(), reply);
    });
  });
  if (!queued) {
    sessions_.abort(token, document_.tag());
    sendReply(message, bridge::SessionReply::error(bridge::busyText));
  }
}

}  // namespace sorvel::gtk
