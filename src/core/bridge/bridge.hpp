#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/value.hpp"

namespace sorvel::bridge {

// One answer to one bridge message: a path, the boolean true, or a German error text.
struct Reply {
  enum class Kind { Path, True, Error };
  Kind kind = Kind::True;
  std::string text;  // the path for Kind::Path, the message for Kind::Error

  static Reply path(std::string p) { return {Kind::Path, std::move(p)}; }
  static Reply success() { return {Kind::True, {}}; }
  static Reply error(std::string message) { return {Kind::Error, std::move(message)}; }
  bool operator==(const Reply&) const = default;
};

// Called exactly once per message, possibly later (the Final Cut hand-off).
using ReplyFn = std::function<void(Reply)>;

// Hooks the desktop front end fills in; tests use doubles.
class UserFolders {
 public:
  virtual ~UserFolders() = default;
  // The desktop's music folder, if it names one.
  virtual std::optional<std::filesystem::path> musicFolder() const = 0;
  virtual std::filesystem::path homeFolder() const = 0;
};

// Answers a desktop request once, on the main loop: nothing when it was
// done, else a German text that says why not.
using DoneFn = std::function<void(std::optional<std::string> error)>;

// The German answer to a request that comes while too many are waiting.
inline constexpr const char* busyText =
    "Zu viele Aufträge auf einmal. Bitte einen Moment warten und es noch einmal versuchen.";

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Hands the address to the desktop without waiting for it; false when too
  // many launches are waiting (nothing is opened then).
  virtual bool openAddress(const std::string& uri) = 0;
  // Shows the file in its folder; `done` says whether that worked.
  virtual void revealFile(const std::filesystem::path& file, DoneFn done) = 0;
};

struct FinalCutRequest {
  std::string path;
  std::string name;
  double duration = 1.0;      // seconds; "dur" on the wire
  std::int64_t channels = 1;  // "ch" on the wire
  double rate = 48000.0;
};

class FinalCutHandoff {
 public:
  virtual ~FinalCutHandoff() = default;
  // Owns the duty to call reply exactly once.
  virtual void sendToFinalCut(const FinalCutRequest& request, ReplyFn reply) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows the notification; `done` gets nothing when it was shown, else why
  // it is not. Called once, possibly later, on the main loop.
  virtual void notify(const std::string& title, const std::string& body, DoneFn done) = 0;
};

struct BridgeServices {
  UserFolders& folders;
  Desktop& desktop;
  FinalCutHandoff& finalCut;
  Notifier& notifier;
};

class SaveSyscalls;
class WorkQueue;

// Decodes and dispatches the page's messages. Saves run on the disk queue;
// answers come in the order of the messages, except "finalcut", whose answer
// comes when the editor was started.
class Bridge {
 public:
  // Without a disk queue, saves run at once on the caller's thread.
  explicit Bridge(BridgeServices services);
  Bridge(BridgeServices services, WorkQueue& disk);
  // Tests hand in system calls that fail on purpose.
  Bridge(BridgeServices services, SaveSyscalls& syscalls);
  Bridge(BridgeServices services, SaveSyscalls& syscalls, WorkQueue& disk);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  // Calls reply exactly once; with an inline disk queue before returning,
  // except for "finalcut" and desktop requests that answer later.
  void handle(const Value& body, ReplyFn reply) { handle(Value(body), std::move(reply)); }
  void handle(Value&& body, ReplyFn reply);

 private:
  struct Order;
  void save(Value::Dict& dict, ReplyFn reply);

  BridgeServices services_;
  SaveSyscalls* syscalls_;
  WorkQueue* disk_;
  std::unique_ptr<Order> order_;
};

}  // namespace sorvel::bridge
