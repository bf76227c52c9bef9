#include "bridge/work_queue.hpp"

#include <exception>
#include <utility>

namespace sorvel::bridge {

bool InlineWorkQueue::submit(Job job) {
  if (Continuation then = job()) then();
  return true;
}

InlineWorkQueue& InlineWorkQueue::instance() {
  static InlineWorkQueue queue;
  return queue;
}

ThreadWorkQueue::ThreadWorkQueue(std::size_t capacity, std::function<void(Continuation)> toMain)
    : capacity_(capacity), toMain_(std::move(toMain)), thread_([this] { run(); }) {}

ThreadWorkQueue::~ThreadWorkQueue() {
  std::deque<Job> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  thread_.join();
  // Destroyed here, on the owner's thread, like everything they captured.
}

bool ThreadWorkQueue::submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() + running_ >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void ThreadWorkQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    Continuation then;
    try {
      then = job();
    } catch (const std::exception&) {
      // A job answers through its continuation; one that throws has none.
    }
    job = nullptr;
    // The place is free before the answer leaves: a caller that submits on
    // hearing it must find room.
    lock.lock();
    --running_;
    lock.unlock();
    if (then) toMain_(std::move(then));
    lock.lock();
  }
}

}  // namespace sorvel::bridge
