// The dispatch looks at the reactor's timer queue through what it knows of the queue's class:
// a queue replaced between two waits, by one of the same class or of another, is the one the
// next dispatch expires.
#include "ace_ext/CReactorDispatchPolicy.h"

#include "ace_ext/MonotonicTimerHeap.h"
#include "ace_ext/ReactorRig_test.h"

#include <ace/Timer_Heap_T.h>
#include <ace/Timer_List.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ReactorQueueChangeTest : public ::testing::TestWithParam<ReactorKind> {};

TEST_P(ReactorQueueChangeTest, TheDispatchAfterAQueueChangeExpiresTheNewQueue) {
  struct Case {
    const char* name;
    std::function<ACE_Timer_Queue*()> make;
  };
  const Case cases[] = {
      {"another timer heap", [] { return newMonotonicTimerHeap(); }},
      {"a queue of another class", []() -> ACE_Timer_Queue* { return new ACE_Timer_List(); }},
      // Keeps its skew elsewhere: the dispatch cannot look at the queue directly.
      {"a queue on another time policy",
       []() -> ACE_Timer_Queue* {
         return new ACE_Timer_Heap_T<ACE_Event_Handler*, ACE_Event_Handler_Handle_Timeout_Upcall,
                                     ACE_SYNCH_RECURSIVE_MUTEX, ACE_System_Time_Policy>();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not owned by the reactor, which it outlives.
    const std::unique_ptr<ACE_Timer_Queue> queue(c.make());
    ReactorRig r(GetParam());
    ASSERT_EQ(r.reactor->register_handler(&r.b, ACE_Event_Handler::READ_MASK), 0);
    // The first wait dispatches a timer of the reactor's own queue.
    ASSERT_NE(r.reactor->schedule_timer(&r.a, nullptr, ACE_Time_Value::zero), -1);
    ASSERT_TRUE(r.send(r.b));
    r.waitOnce();
    ASSERT_EQ(r.a.timeouts, 1);

    ASSERT_EQ(r.reactor->timer_queue(queue.get()), 0);
    ASSERT_NE(r.reactor->schedule_timer(&r.a, nullptr, ACE_Time_Value::zero), -1);
    ASSERT_TRUE(r.send(r.b));
    r.waitOnce();
    EXPECT_EQ(r.a.timeouts, 2) << "the new queue's timer";
    EXPECT_TRUE(queue->is_empty());
    EXPECT_EQ(r.b.inputs, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Reactors, ReactorQueueChangeTest,
                         ::testing::Values(ReactorKind::kSelect, ReactorKind::kGeneral),
                         reactorTestName);

}  // namespace
