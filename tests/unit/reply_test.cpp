/*
 * Tests that a Reply delivers at most one answer to its page. A moved-from Reply is no longer
 * pending, move assignment settles the target's old call before taking the new one, and a second
 * answer is ignored. Sink counts calls through a shared counter that each callback holds a copy
 * of, so the count outlives every Reply.
 */
#include <gtest/gtest.h>

#include "platform/shell.hpp"

namespace velkor {
namespace {

// Counts the answers that reach a page.
struct Sink {
  std::shared_ptr<int> answers = std::make_shared<int>(0);
  Reply reply() {
    return Reply([answers = answers](bool, const Json&) { ++*answers; });
  }
};

TEST(Reply, AMovedFromReplyAnswersNothing) {
  Sink sink;
  {
    Reply first = sink.reply();
    Reply moved(std::move(first));
    EXPECT_FALSE(first.pending());
    EXPECT_TRUE(moved.pending());
    moved.resolve("done");
  }
  EXPECT_EQ(*sink.answers, 1);
}

TEST(Reply, MoveAssignmentDropsTheOldCallAndTakesTheNewOne) {
  Sink old_call, new_call;
  {
    Reply target = old_call.reply();
    Reply source = new_call.reply();
    target = std::move(source);
    EXPECT_EQ(*old_call.answers, 1);  // rejected: it ended without an answer
    EXPECT_FALSE(source.pending());
  }
  EXPECT_EQ(*new_call.answers, 1);
}

TEST(Reply, OnlyTheFirstAnswerCounts) {
  Sink sink;
  {
    Reply reply = sink.reply();
    reply.resolve(1);
    reply.reject("late");
  }
  EXPECT_EQ(*sink.answers, 1);
}

}  // namespace
}  // namespace velkor
