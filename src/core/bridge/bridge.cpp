#include "bridge/bridge.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>

#include "app/constants.hpp"
#include "bridge/base64.hpp"
#include "bridge/error_text.hpp"
#include "bridge/naming.hpp"
#include "bridge/new_file_writer.hpp"
#include "bridge/reply_once.hpp"
#include "bridge/reply_order.hpp"
#include "bridge/typed_read.hpp"
#include "bridge/uri_check.hpp"
#include "bridge/work_queue.hpp"
#include "content/launch_policy.hpp"

namespace sorvel::bridge {

namespace {

constexpr std::string_view unknownCommand = "Unbekannter Befehl";
constexpr std::string_view noData = "Keine Daten";
constexpr std::string_view noFile = "Keine Datei";
constexpr std::string_view saveFailed = "Konnte nicht speichern: ";
constexpr std::string_view notOpened =
    "Diese Adresse wird nicht geöffnet: nur Web- und E-Mail-Adressen (http, https, mailto).";

// Hands out the decoded bytes of a base64 text, one buffer at a time, straight
// from the message's string; gives up at the first group that is not base64.
class Base64Chunks {
 public:
  explicit Base64Chunks(std::string_view text) : text_(text) {}
  std::optional<std::size_t> operator()(std::span<std::uint8_t> buffer) {
    if (pos_ == text_.size()) return 0;
    const std::size_t chars = std::min(text_.size() - pos_, buffer.size() / 3 * 4);
    const std::string_view groups = text_.substr(pos_, chars);
    pos_ += chars;
    if (!base64DecodeGroups(groups, buffer.data(), pos_ == text_.size())) return std::nullopt;
    return base64DecodedSize(groups);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The save itself, on the disk queue: nothing here may touch the main loop.
Reply saveNow(const std::filesystem::path& folder, const std::string& fileName,
              const std::string& b64, SaveSyscalls& syscalls) {
  try {
    // Bad data must not create the folder, so a missing folder waits for a
    // full check of the text. An existing one lets the check ride along with
    // the decoding: bad data then only ever reaches an unnamed temporary file.
    bool checked = false;
    if (!isFolder(folder)) {
      if (!base64Check(b64)) return Reply::error(std::string(noData));
      checked = true;
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
    }
    const NewFileResult result = writeNewFile(folder, fileName, Base64Chunks(b64), syscalls);
    if (result.badSource) return Reply::error(std::string(noData));
    if (result.error != 0) {
      // A write that failed before the decoding got to a bad group.
      if (!checked && !base64Check(b64)) return Reply::error(std::string(noData));
      return Reply::error(std::string(saveFailed) + describeError(result.error));
    }
    return Reply::path(result.path.string());
  } catch (const std::exception& e) {
    // Out of memory or a path the library refuses: still one answer.
    return Reply::error(std::string(saveFailed) + e.what());
  }
}

}  // namespace

struct Bridge::Order {
  ReplyOrder replies;
};

Bridge::Bridge(BridgeServices services) : Bridge(services, SaveSyscalls::real()) {}

Bridge::Bridge(BridgeServices services, WorkQueue& disk)
    : Bridge(services, SaveSyscalls::real(), disk) {}

Bridge::Bridge(BridgeServices services, SaveSyscalls& syscalls)
    : Bridge(services, syscalls, InlineWorkQueue::instance()) {}

Bridge::Bridge(BridgeServices services, SaveSyscalls& syscalls, WorkQueue& disk)
    : services_(services), syscalls_(&syscalls), disk_(&disk), order_(std::make_unique<Order>()) {}

Bridge::~Bridge() = default;

void Bridge::handle(Value&& body, ReplyFn replyFn) {
  const std::string fallback(unknownCommand);
  Value::Dict* dict = body.dict();
  const std::string* cmd = dict ? readString(*dict, "cmd") : nullptr;
  // The hand-off answers when the editor has started, as before: out of line.
  if (cmd && *cmd == "finalcut") {
    ReplyOnce reply(std::move(replyFn), fallback);
    const std::string* path = readString(*dict, "path");
    if (!path) return reply(Reply::error(std::string(noFile)));
    FinalCutRequest request;
    request.path = *path;
    const std::string* name = readString(*dict, "name");
    request.name = name ? *name : "Voiceover";
    request.duration = readNumber(*dict, "dur").value_or(1.0);
    request.channels = readInteger(*dict, "ch").value_or(1);
    request.rate = readNumber(*dict, "rate").value_or(48000.0);
    return services_.finalCut.sendToFinalCut(request, std::move(reply).share());
  }
  ReplyFn reply = order_->replies.enqueue(std::move(replyFn), fallback);
  if (!cmd) return reply(Reply::error(fallback));

  if (*cmd == "save") return save(*dict, std::move(reply));
  if (*cmd == "reveal") {
    const std::string* path = readString(*dict, "path");
    if (!path) return reply(Reply::success());
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(*path, ignored);
    return services_.desktop.revealFile(
        absolute.empty() ? std::filesystem::path(*path) : absolute,
        [reply](std::optional<std::string> error) {
          reply(error ? Reply::error(std::move(*error)) : Reply::success());
        });
  }
  if (*cmd == "open") {
    const std::string* url = readString(*dict, "url");
    if (!url || !isAbsoluteURI(*url)) return reply(Reply::success());
    if (!content::isLaunchableAddress(*url)) return reply(Reply::error(std::string(notOpened)));
    return reply(services_.desktop.openAddress(*url) ? Reply::success() : Reply::error(busyText));
  }
  if (*cmd == "notify") {
    const std::string* title = readString(*dict, "title");
    const std::string* text = readString(*dict, "body");
    return services_.notifier.notify(
        title ? *title : std::string(app::appName), text ? *text : "",
        [reply](std::optional<std::string> error) {
          reply(error ? Reply::error(std::move(*error)) : Reply::success());
        });
  }
  reply(Reply::error(fallback));
}

void Bridge::save(Value::Dict& dict, ReplyFn reply) {
  const std::string* name = readString(dict, "name");
  const auto b64Entry = dict.find("b64");
  std::string* b64 = b64Entry == dict.end() ? nullptr : b64Entry->second.string();
  if (!name || !b64 || b64->size() % 4 != 0) return reply(Reply::error(std::string(noData)));
  auto answer = std::make_shared<ReplyFn>(std::move(reply));
  try {
    auto job = [folder = voiceOverFolder(services_.folders), fileName = safeName(*name),
                b64 = std::move(*b64), syscalls = syscalls_, answer]() mutable {
      Reply result = saveNow(folder, fileName, b64, *syscalls);
      std::string().swap(b64);  // the message's data goes now, not on the main loop
      return WorkQueue::Continuation(
          [answer, result = std::move(result)]() mutable { (*answer)(std::move(result)); });
    };
    if (!disk_->submit(std::move(job))) (*answer)(Reply::error(busyText));
  } catch (const std::exception& e) {
    (*answer)(Reply::error(std::string(saveFailed) + e.what()));
  }
}

}  // namespace sorvel::bridge
