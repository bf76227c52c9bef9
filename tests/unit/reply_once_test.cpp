#include "bridge/reply_once.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/bridge_doubles.hpp"

using namespace sorvel::bridge;
using sorvel::test::Replies;

TEST(ReplyOnce, SecondAnswerIsDroppedAndSilenceSendsTheFallback) {
  Replies replies;
  {
    ReplyOnce once(replies.fn(), "fallback");
    once(Reply::path("/a"));
    once(Reply::error("late"));
  }
  EXPECT_EQ(replies.got, std::vector<Reply>{Reply::path("/a")});

  replies.got.clear();
  { ReplyOnce once(replies.fn(), "fallback"); }
  EXPECT_EQ(replies.got, std::vector<Reply>{Reply::error("fallback")});

  replies.got.clear();
  try {
    ReplyOnce once(replies.fn(), "fallback");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(replies.got, std::vector<Reply>{Reply::error("fallback")});
}

TEST(ReplyOnce, MovedAndSharedHandlersStillAnswerOnce) {
  Replies replies;
  {
    ReplyOnce first(replies.fn(), "fallback");
    ReplyOnce second(std::move(first));
    second(Reply::success());
  }
  EXPECT_EQ(replies.got, std::vector<Reply>{Reply::success()});

  replies.got.clear();
  ReplyFn copy;
  {
    ReplyFn shared = ReplyOnce(replies.fn(), "fallback").share();
    copy = shared;
    EXPECT_TRUE(replies.got.empty()) << "sharing is no answer";
    shared(Reply::error("one"));
  }
  copy(Reply::error("two"));
  EXPECT_EQ(replies.got, std::vector<Reply>{Reply::error("one")});

  replies.got.clear();
  {
    ReplyFn dropped = ReplyOnce(replies.fn(), "fallback").share();
    ReplyFn alsoDropped = dropped;
  }
  EXPECT_EQ(replies.got, std::vector<Reply>{Reply::error("fallback")});
}
