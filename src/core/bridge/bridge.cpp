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
#include "bridge/typed_read.hpp"
#include "bridge/uri_check.hpp"

namespace sorvel::bridge {

namespace {

constexpr std::string_view unknownCommand = "Unbekannter Befehl";
constexpr std::string_view noData = "Keine Daten";
constexpr std::string_view noFile = "Keine Datei";
constexpr std::string_view saveFailed = "Konnte nicht speichern: ";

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

}  // namespace

Bridge::Bridge(BridgeServices services) : Bridge(services, SaveSyscalls::real()) {}

void Bridge::handle(const Value& body, ReplyFn replyFn) {
  ReplyOnce reply(std::move(replyFn), std::string(unknownCommand));
  const Value::Dict* dict = body.dict();
  if (!dict) return reply(Reply::error(std::string(unknownCommand)));
  const std::string* cmd = readString(*dict, "cmd");
  if (!cmd) return reply(Reply::error(std::string(unknownCommand)));

  if (*cmd == "save") return save(*dict, std::move(reply));
  if (*cmd == "reveal") {
    if (const std::string* path = readString(*dict, "path")) {
      std::error_code ignored;
      const std::filesystem::path absolute = std::filesystem::absolute(*path, ignored);
      services_.desktop.revealFile(absolute.empty() ? std::filesystem::path(*path) : absolute);
    }
    return reply(Reply::success());
  }
  if (*cmd == "finalcut") {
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
  if (*cmd == "open") {
    const std::string* url = readString(*dict, "url");
    if (url && isAbsoluteURI(*url)) services_.desktop.openAddress(*url);
    return reply(Reply::success());
  }
  if (*cmd == "notify") {
    const std::string* title = readString(*dict, "title");
    const std::string* text = readString(*dict, "body");
    services_.notifier.notify(title ? *title : std::string(app::appName), text ? *text : "");
    return reply(Reply::success());
  }
  reply(Reply::error(std::string(unknownCommand)));
}

void Bridge::save(const Value::Dict& dict, ReplyOnce reply) {
  const std::string* name = readString(dict, "name");
  const std::string* b64 = readString(dict, "b64");
  if (!name || !b64 || b64->size() % 4 != 0) return reply(Reply::error(std::string(noData)));
  try {
    // Bad data must not create the folder, so a missing folder waits for a
    // full check of the text. An existing one lets the check ride along with
    // the decoding: bad data then only ever reaches an unnamed temporary file.
    const std::filesystem::path folder = voiceOverFolder(services_.folders);
    bool checked = false;
    if (!isFolder(folder)) {
      if (!base64Check(*b64)) return reply(Reply::error(std::string(noData)));
      checked = true;
      outDir(services_.folders);
    }
    const NewFileResult result =
        writeNewFile(folder, safeName(*name), Base64Chunks(*b64), *syscalls_);
    if (result.badSource) return reply(Reply::error(std::string(noData)));
    if (result.error != 0) {
      // A write that failed before the decoding got to a bad group.
      if (!checked && !base64Check(*b64)) return reply(Reply::error(std::string(noData)));
      return reply(Reply::error(std::string(saveFailed) + describeError(result.error)));
    }
    reply(Reply::path(result.path.string()));
  } catch (const std::exception& e) {
    // Out of memory or a path the library refuses: still one answer.
    reply(Reply::error(std::string(saveFailed) + e.what()));
  }
}

}  // namespace sorvel::bridge
