#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "bridge/bridge.hpp"

namespace sorvel::bridge {

// Keeps answers in the order the messages came, now that some are made on
// worker threads: an answer that is ready waits until every earlier message
// has been answered. Main thread only.
class ReplyOrder {
 public:
  ReplyOrder() : state_(std::make_shared<State>()) {}

  // The place of the next message in line. The returned function gives its
  // answer (once; later calls are dropped); a function destroyed unanswered
  // answers with `fallback`, so nothing behind it waits forever.
  ReplyFn enqueue(ReplyFn reply, std::string fallback);

  std::size_t waiting() const { return state_->slots.size(); }

 private:
  struct Slot {
    ReplyFn reply;
    std::optional<Reply> answer;
  };
  struct State {
    std::deque<Slot> slots;
    std::uint64_t first = 0;  // number of the slot at the front
    bool flushing = false;
    void answer(std::uint64_t number, Reply reply);
  };
  std::shared_ptr<State> state_;
};

}  // namespace sorvel::bridge
