#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/bridge.hpp"
#include "bridge/byte_channel_protocol.hpp"
#include "bridge/new_file_writer.hpp"
#include "bridge/save_syscalls.hpp"

namespace sorvel::bridge {

// The answer to one step of a binary save: a value (a token, a path or
// nothing) or a German error text.
struct SessionReply {
  bool ok = true;
  std::string text;  // the value when ok, else the error message

  static SessionReply value(std::string v) { return {true, std::move(v)}; }
  static SessionReply error(std::string message) { return {false, std::move(message)}; }
  bool operator==(const SessionReply&) const = default;
};

struct SessionLimits {
  std::size_t maxOpen = 4;                           // sessions open at once
  std::uint64_t maxFileBytes = 16ull << 30;          // one file
  std::uint64_t maxOpenBytes = 32ull << 30;          // all open sessions together
  std::size_t maxChunkBytes = bytes::maxChunkBytes;  // one chunk
};

// Binary saves that arrive in chunks: each session writes straight into an
// unnamed temporary file in the voice-over folder and publishes it the way
// "save" does (safe, unique name, never replacing a file, synced with its
// folder). Every session belongs to the document that began it (owner: the
// tag the app's document was announced with); a session that fails, is aborted
// or whose document goes away is discarded and leaves nothing behind.
class SaveSessions {
 public:
  // A session's file as the writes see it.
  struct Target {
    std::unique_ptr<PendingFile> file;
    int error = 0;  // of the first failed write; the file is then only discarded
  };

  SaveSessions(const UserFolders& folders, SaveSyscalls& sys = SaveSyscalls::real(),
               SessionLimits limits = {});
  ~SaveSessions();
  SaveSessions(const SaveSessions&) = delete;
  SaveSessions& operator=(const SaveSessions&) = delete;

  // Opens a session for a file of the proposed name; the value is its token.
  SessionReply begin(std::string_view name, std::string_view owner);
  // The same in three steps, so that making the folder and the file (and
  // clearing what killed saves left there) can run off the main loop:
  // prepare checks the limits, open does the disk work anywhere, adopt
  // opens the session (or refuses, as begin would).
  struct Opening {
    std::filesystem::path folder;
    std::string fileName;
    std::string owner;
    std::variant<std::unique_ptr<PendingFile>, SessionReply> file;
  };
  std::variant<Opening, SessionReply> prepare(std::string_view name, std::string_view owner);
  static std::variant<std::unique_ptr<PendingFile>, SessionReply> open(const Opening& opening,
                                                                       SaveSyscalls& sys);
  SessionReply adopt(Opening opening);
  // Appends a chunk; a failure ends the session.
  SessionReply append(std::string_view token, std::string_view owner,
                      std::span<const std::uint8_t> chunk);
  // The same in two steps, so that the write can run off the main loop:
  // reserve counts the chunk against the limits (a refusal ends the session),
  // write then appends it anywhere. Writes and publishes of one file must run
  // in the order they were reserved; after a failed write the file stays
  // failed, so a publish queued behind it never puts out a file with a hole.
  struct Appending {
    std::shared_ptr<Target> target;
  };
  std::variant<Appending, SessionReply> reserve(std::string_view token, std::string_view owner,
                                                std::uint64_t size);
  static SessionReply write(Target& target, std::span<const std::uint8_t> chunk);
  // Publishes the file; the value is its absolute path. Ends the session.
  SessionReply finish(std::string_view token, std::string_view owner);
  // The same in two steps, so that the sync to disk can run off the main
  // loop: take ends the session and hands out its file (an error reply when
  // the session is gone), publish then does the slow part anywhere.
  struct Finishing {
    std::shared_ptr<Target> file;
    std::string fileName;
  };
  std::variant<Finishing, SessionReply> take(std::string_view token, std::string_view owner);
  static SessionReply publish(Finishing& finishing);
  // Discards the session's bytes; succeeds for a session that is already gone.
  SessionReply abort(std::string_view token, std::string_view owner);
  // Discards every session not of this owner (the page moved on; "" when the
  // view shows no document of the app's page, which owns nothing).
  void keepOnly(std::string_view owner);

  std::size_t openCount() const { return sessions_.size(); }

 private:
  struct Session {
    std::string owner;
    std::string fileName;
    std::shared_ptr<Target> file;
    std::uint64_t bytes = 0;  // reserved so far, written or not
  };
  Session* find(std::string_view token, std::string_view owner);
  std::uint64_t openBytes() const;

  const UserFolders& folders_;
  SaveSyscalls& sys_;
  SessionLimits limits_;
  std::map<std::string, Session, std::less<>> sessions_;
};

}  // namespace sorvel::bridge
