#pragma once

#include <memory>
#include <string>
#include <utility>

#include "bridge/bridge.hpp"

namespace sorvel::bridge {

// Holds a message's reply handler so that it is called exactly once: a second
// answer is dropped, and a guard destroyed without answering (an early return,
// an exception, a hand-off that forgot) sends its fallback error.
class ReplyOnce {
 public:
  ReplyOnce(ReplyFn reply, std::string fallbackError)
      : reply_(std::move(reply)), fallback_(std::move(fallbackError)) {}
  ReplyOnce(ReplyOnce&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), fallback_(std::move(other.fallback_)) {}
  ReplyOnce& operator=(ReplyOnce&&) = delete;
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    if (reply_) send(Reply::error(fallback_));
  }

  void operator()(Reply reply) {
    if (reply_) send(std::move(reply));
  }

  // A copyable handler for hand-offs that store a std::function; all copies
  // share this guard.
  ReplyFn share() && {
    auto shared = std::make_shared<ReplyOnce>(std::move(*this));
    return [shared](Reply reply) { (*shared)(std::move(reply)); };
  }

 private:
  void send(Reply reply) {
    ReplyFn target = std::exchange(reply_, nullptr);
    if (target) target(std::move(reply));
  }

  ReplyFn reply_;
  std::string fallback_;
};

}  // namespace sorvel::bridge
