#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string_view>

#include "bridge/bridge.hpp"
#include "bridge/save_sessions.hpp"
#include "bridge/work_queue.hpp"
#include "gtk/bridge/app_document.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The app's end of the binary save route: takes the web process module's
// messages on the app's own web view (never through the content scheme),
// reads each chunk from its sealed memfd and streams it into a save session.
// Every message names the document it comes from; only the app's current
// document is heard, and its sessions are its own. When the document changes
// (a new one, another page, a crashed web process) the old one's are discarded.
class ByteChannelHost {
 public:
  // Without a current document (no web process module, another page) nothing
  // is accepted. The document outlives the host.
  ByteChannelHost(WebKitWebView* view, const bridge::UserFolders& folders, AppDocument& document,
                  bridge::WorkQueue& disk = bridge::InlineWorkQueue::instance(),
                  bridge::SaveSyscalls& syscalls = bridge::SaveSyscalls::real());
  ~ByteChannelHost();
  ByteChannelHost(const ByteChannelHost&) = delete;
  ByteChannelHost& operator=(const ByteChannelHost&) = delete;

  std::size_t openSessions() const { return sessions_.openCount(); }

 private:
  static gboolean onMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  // The answer, or nothing when it comes later (from the disk queue).
  std::optional<bridge::SessionReply> handle(const char* name, WebKitUserMessage* message);
  void beginLater(std::string_view name, WebKitUserMessage* message);
  void finishLater(std::string_view token, WebKitUserMessage* message);
  void writeLater(std::string_view token, guint64 size, WebKitUserMessage* message);

  GObjectPtr<WebKitWebView> view_;
  AppDocument& document_;
  int documentListener_ = 0;
  bridge::WorkQueue& disk_;
  bridge::SaveSyscalls& syscalls_;
  bridge::SaveSessions sessions_;
  gulong signal_ = 0;
  // Answers from the disk queue touch the sessions only while this lives.
  std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
  std::weak_ptr<int> alive_ = aliveToken_;
};

}  // namespace sorvel::gtk
