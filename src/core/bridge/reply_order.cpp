#include "bridge/reply_order.hpp"

#include <utility>

namespace sorvel::bridge {
namespace {

// Answers its slot once, or with the fallback when dropped unanswered.
struct SlotGuard {
  std::function<void(Reply)> answer;
  std::string fallback;
  bool answered = false;
  ~SlotGuard() {
    if (!answered && answer) answer(Reply::error(fallback));
  }
};

}  // namespace

void ReplyOrder::State::answer(std::uint64_t number, Reply reply) {
  if (number < first || number - first >= slots.size()) return;
  Slot& slot = slots[number - first];
  if (slot.answer) return;
  slot.answer = std::move(reply);
  // A reply handler that sends another message must not re-enter the flush.
  if (flushing) return;
  flushing = true;
  while (!slots.empty() && slots.front().answer) {
    Slot front = std::move(slots.front());
    slots.pop_front();
    ++first;
    front.reply(std::move(*front.answer));
  }
  flushing = false;
}

ReplyFn ReplyOrder::enqueue(ReplyFn reply, std::string fallback) {
  const std::uint64_t number = state_->first + state_->slots.size();
  state_->slots.push_back({std::move(reply), std::nullopt});
  auto guard = std::make_shared<SlotGuard>();
  std::weak_ptr<State> weak = state_;
  guard->answer = [weak, number](Reply r) {
    if (auto state = weak.lock()) state->answer(number, std::move(r));
  };
  guard->fallback = std::move(fallback);
  return [guard](Reply r) {
    if (guard->answered) return;
    guard->answered = true;
    guard->answer(std::move(r));
  };
}

}  // namespace sorvel::bridge
