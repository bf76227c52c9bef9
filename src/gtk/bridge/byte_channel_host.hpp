#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/bridge.hpp"
#include "bridge/save_sessions.hpp"
#include "bridge/work_queue.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The app's end of the binary save route: takes the web process module's
// messages on the app's own web view (never through the content scheme),
// reads each chunk from its sealed memfd and streams it into a save session.
// Sessions belong to the document that began them; a new document in the
// view or a crashed web process discards them.
class ByteChannelHost {
 public:
  // appDocumentShown tells whether the main frame holds an announced document of
  // the app's own page; without one (no web process module, another page) nothing
  // is accepted.
  ByteChannelHost(WebKitWebView* view, const bridge::UserFolders& folders,
                  std::function<bool()> appDocumentShown,
                  bridge::WorkQueue& disk = bridge::InlineWorkQueue::instance(),
                  bridge::SaveSyscalls& syscalls = bridge::SaveSyscalls::real());
  ~ByteChannelHost();
  ByteChannelHost(const ByteChannelHost&) = delete;
  ByteChannelHost& operator=(const ByteChannelHost&) = delete;

  std::size_t openSessions() const { return sessions_.openCount(); }

 private:
  static gboolean onMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  // The answer, or nothing when it comes later (a finish, from the disk queue).
  std::optional<bridge::SessionReply> handle(const char* name, WebKitUserMessage* message);
  void beginLater(std::string_view name, WebKitUserMessage* message);
  void finishLater(std::string_view token, WebKitUserMessage* message);
  void writeLater(GVariant* params, WebKitUserMessage* message);
  void newDocument();

  GObjectPtr<WebKitWebView> view_;
  std::function<bool()> appDocumentShown_;
  bridge::WorkQueue& disk_;
  bridge::SaveSyscalls& syscalls_;
  bridge::SaveSessions sessions_;
  std::uint64_t document_ = 1;
  gulong signals_[3] = {};
  // Answers from the disk queue touch the sessions only while this lives.
  std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
  std::weak_ptr<int> alive_ = aliveToken_;
};

}  // namespace sorvel::gtk
