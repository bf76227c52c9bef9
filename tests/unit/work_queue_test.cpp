#include "bridge/work_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/reply_order.hpp"
#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

namespace sorvel::bridge {
namespace {

// The "main loop" of these tests: continuations wait here until the test runs them.
struct MainLoop {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<WorkQueue::Continuation> posted;

  void post(WorkQueue::Continuation c) {
    {
      const std::lock_guard lock(mutex);
      posted.push_back(std::move(c));
    }
    arrived.notify_all();
  }
  // Runs what was posted once `count` continuations are there.
  void runWhen(std::size_t count) {
    std::vector<WorkQueue::Continuation> now;
    {
      std::unique_lock lock(mutex);
      arrived.wait(lock, [&] { return posted.size() >= count; });
      now.swap(posted);
    }
    for (auto& c : now) c();
  }
};

TEST(ThreadWorkQueue, RunsJobsOffTheCallersThreadInOrderAndAnswersThroughTheMainLoop) {
  MainLoop loop;
  ThreadWorkQueue queue(8, [&](WorkQueue::Continuation c) { loop.post(std::move(c)); });
  const auto caller = std::this_thread::get_id();
  std::vector<int> ran;
  std::vector<int> answered;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.submit([&, i] {
      EXPECT_NE(std::this_thread::get_id(), caller);
      ran.push_back(i);  // one worker: no two jobs at once
      return WorkQueue::Continuation([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        answered.push_back(i);
      });
    }));
  }
  loop.runWhen(5);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadWorkQueue, RefusesJobsBeyondItsCapacityWhileOneIsStuck) {
  MainLoop loop;
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<int> started = 0;
  ThreadWorkQueue queue(3, [&](WorkQueue::Continuation c) { loop.post(std::move(c)); });
  auto stuck = [&] {
    ++started;
    const std::lock_guard wait(gate);  // the disk that does not answer
    return WorkQueue::Continuation([] {});
  };
  int accepted = 0;
  for (int i = 0; i < 100; ++i) accepted += queue.submit(stuck) ? 1 : 0;
  EXPECT_EQ(accepted, 3);
  held.unlock();
  loop.runWhen(3);
  EXPECT_EQ(started, 3);
  // Room again once they are done.
  EXPECT_TRUE(queue.submit([] { return WorkQueue::Continuation(); }));
}

// A job's answer reaches the main loop only once its place is free again: a
// caller that submits on hearing the answer must find room, however late the
// worker thread gets back to its own bookkeeping.
TEST(ThreadWorkQueue, AJobsPlaceIsFreeWhenItsAnswerIsHandedOn) {
  MainLoop loop;
  ThreadWorkQueue* self = nullptr;
  std::atomic<bool> roomWhenAnswered = false;
  ThreadWorkQueue queue(1, [&](WorkQueue::Continuation c) {
    roomWhenAnswered = self->submit([] { return WorkQueue::Continuation(); });
    loop.post(std::move(c));
  });
  self = &queue;
  ASSERT_TRUE(queue.submit([] { return WorkQueue::Continuation([] {}); }));
  loop.runWhen(1);
  EXPECT_TRUE(roomWhenAnswered);
}

// A disk queue the test drives by hand: jobs wait until run().
struct ManualQueue final : WorkQueue {
  std::size_t capacity = 2;
  std::vector<Job> jobs;
  bool submit(Job job) override {
    if (jobs.size() >= capacity) return false;
    jobs.push_back(std::move(job));
    return true;
  }
  void runFirst() {
    Job job = std::move(jobs.front());
    jobs.erase(jobs.begin());
    if (auto then = job()) then();
  }
};

TEST(ReplyOrder, AnswersLeaveInTheOrderTheMessagesCame) {
  ReplyOrder order;
  std::vector<std::string> out;
  auto a = order.enqueue([&](Reply r) { out.push_back("a:" + r.text); }, "lost");
  auto b = order.enqueue([&](Reply r) { out.push_back("b:" + r.text); }, "lost");
  auto c = order.enqueue([&](Reply r) { out.push_back("c:" + r.text); }, "lost");
  c(Reply::path("3"));
  b(Reply::path("2"));
  EXPECT_TRUE(out.empty());
  a(Reply::path("1"));
  EXPECT_EQ(out, (std::vector<std::string>{"a:1", "b:2", "c:3"}));
  // Once only; and a slot dropped unanswered answers with its fallback, so
  // nothing behind it waits for ever.
  a(Reply::path("again"));
  auto d = order.enqueue([&](Reply r) { out.push_back("d:" + r.text); }, "lost");
  auto e = order.enqueue([&](Reply r) { out.push_back("e:" + r.text); }, "lost");
  e(Reply::path("5"));
  d = nullptr;
  EXPECT_EQ(out, (std::vector<std::string>{"a:1", "b:2", "c:3", "d:lost", "e:5"}));
  EXPECT_EQ(order.waiting(), 0u);
}

TEST(BridgeOnAQueue, SavesWaitOnTheQueueAFloodIsRefusedAndEveryAnswerKeepsItsPlace) {
  test::TempFolder music;
  test::FakeServices fakes;
  fakes.record->musicFolder = music.path();
  ManualQueue disk;
  Bridge bridge(fakes.services(), disk);
  std::vector<std::string> out;
  auto collect = [&](std::string label) {
    return [&out, label](Reply r) {
      out.push_back(label + ":" + (r.kind == Reply::Kind::Error ? "error " + r.text : r.text));
    };
  };
  auto save = [](const char* name) {
    return test::dict({{"cmd", Value("save")}, {"name", Value(name)}, {"b64", Value("AAAA")}});
  };
  bridge.handle(save("one.wav"), collect("save1"));
  bridge.handle(test::dict({{"cmd", Value("notify")}}), collect("notify"));
  bridge.handle(save("two.wav"), collect("save2"));
  bridge.handle(save("three.wav"), collect("save3"));  // the queue is full
  bridge.handle(test::dict({{"cmd", Value("nope")}}), collect("unknown"));
  // Nothing on disk yet, nothing answered: the first save still waits.
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(std::filesystem::exists(music.path() / "Sorvel Voiceover" / "one.wav"));
  disk.runFirst();
  const std::string folder = (music.path() / "Sorvel Voiceover").string();
  EXPECT_EQ(out, (std::vector<std::string>{"save1:" + folder + "/one.wav", "notify:"}));
  disk.runFirst();
  EXPECT_EQ(out, (std::vector<std::string>{
                     "save1:" + folder + "/one.wav", "notify:", "save2:" + folder + "/two.wav",
                     std::string("save3:error ") + busyText, "unknown:error Unbekannter Befehl"}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/three.wav"));
}

}  // namespace
}  // namespace sorvel::bridge
