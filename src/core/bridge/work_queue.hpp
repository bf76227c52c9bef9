#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sorvel::bridge {

// Blocking work (disk syncs, program launches) kept away from the main loop.
// A job runs on the queue's own thread and returns what is left to do on the
// main loop (its answer), which the queue hands to `toMain`.
class WorkQueue {
 public:
  using Continuation = std::function<void()>;
  using Job = std::function<Continuation()>;
  virtual ~WorkQueue() = default;
  // False when too many jobs are waiting: the job is dropped unrun, so a
  // flood gets an answer at once instead of a growing backlog.
  virtual bool submit(Job job) = 0;
};

// Runs each job at once on the caller's thread, continuation included (unit
// tests, tools without a main loop).
class InlineWorkQueue final : public WorkQueue {
 public:
  bool submit(Job job) override;
  static InlineWorkQueue& instance();
};

// One worker thread, jobs in the order submitted, at most `capacity` waiting
// or running. The destructor lets the running job end and drops the others.
class ThreadWorkQueue final : public WorkQueue {
 public:
  ThreadWorkQueue(std::size_t capacity, std::function<void(Continuation)> toMain);
  ~ThreadWorkQueue() override;
  ThreadWorkQueue(const ThreadWorkQueue&) = delete;
  ThreadWorkQueue& operator=(const ThreadWorkQueue&) = delete;

  bool submit(Job job) override;
  std::size_t capacity() const { return capacity_; }

 private:
  void run();

  const std::size_t capacity_;
  std::function<void(Continuation)> toMain_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sorvel::bridge
