#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Fire and forget: the outcome is not reported.
  virtual void openAddress(const std::string& uri) = 0;
  virtual void revealFile(const std::filesystem::path& file) = 0;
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
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

struct BridgeServices {
  UserFolders& folders;
  Desktop& desktop;
  FinalCutHandoff& finalCut;
  Notifier& notifier;
};

class ReplyOnce;
class SaveSyscalls;

// Decodes and dispatches the page's messages; keeps no state between them.
class Bridge {
 public:
  explicit Bridge(BridgeServices services);
  // Tests hand in system calls that fail on purpose.
  Bridge(BridgeServices services, SaveSyscalls& syscalls)
      : services_(services), syscalls_(&syscalls) {}
  // Calls reply exactly once, before returning except for "finalcut".
  void handle(const Value& body, ReplyFn reply);

 private:
  void save(const Value::Dict& dict, ReplyOnce reply);

  BridgeServices services_;
  SaveSyscalls* syscalls_;
};

}  // namespace sorvel::bridge
