#include "gtk/support/main_loop_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "support/main_loop_wait.hpp"

using namespace std::chrono_literals;
using sorvel::test::runUntil;

namespace {

// An answer belongs to the main loop even when the job ends while the main
// thread is busy elsewhere and nobody iterates the loop: then the worker
// thread could take the idle context for itself and answer on its own.
TEST(MainLoopWork, AnswersComeOnTheMainThreadAlsoWhileItDoesNotIterate) {
  auto queue = sorvel::gtk::makeMainLoopWorkQueue(4);
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> worked{false};
  std::mutex lock;
  std::optional<std::thread::id> answeredOn;
  const auto answered = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return answeredOn.has_value();
  };
  ASSERT_TRUE(queue->submit([&] {
    worked = true;
    return [&] {
      std::lock_guard<std::mutex> hold(lock);
      answeredOn = std::this_thread::get_id();
    };
  }));
  while (!worked) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(answered()) << "answered before the main loop ran";
  ASSERT_TRUE(runUntil(answered, 5s));
  EXPECT_EQ(*answeredOn, mainThread);
}

}  // namespace
