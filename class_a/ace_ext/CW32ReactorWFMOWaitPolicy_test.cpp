// The wait keeps the objects of one wait for the next while nothing it waits on changed: every
// kind of change between two waits is seen by the second, as ACE's select reactor sees it.
#include "ace_ext/CW32ReactorWFMOWaitPolicy.h"

#include "ace_ext/ReactorRig_test.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

constexpr ACE_Reactor_Mask READ = ACE_Event_Handler::READ_MASK;
constexpr ACE_Reactor_Mask EXCEPT = ACE_Event_Handler::EXCEPT_MASK;
constexpr ACE_Reactor_Mask REMOVE =
    ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL;

class ReactorChangeTest : public ::testing::TestWithParam<ReactorKind> {};

// b stays registered for READ throughout and gets a datagram before each of the two waits; a is
// what changes, and gets a datagram before the second wait when the case says so.
TEST_P(ReactorChangeTest, TheWaitAfterAChangeSeesExactlyWhatIsRegistered) {
  using Step = std::function<void(ReactorRig&)>;
  const Step nothing = [](ReactorRig&) {};
  struct Case {
    const char* name;
    Step before;  // a's registration for the first wait
    Step change;
    bool sendToA;
    int inputs;    // a's handle_input calls in the second wait
    int timeouts;  // a's handle_timeout calls in the second wait
    Step tidy;
  };
  const Case cases[] = {
      {"a socket registered", nothing,
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->register_handler(&r.a, READ), 0); }, true, 1, 0,
       nothing},
      {"a socket removed",
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->register_handler(&r.a, READ), 0); },
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->remove_handler(&r.a, REMOVE), 0); }, true, 0, 0,
       nothing},
      {"READ added to a socket registered for EXCEPT",
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->register_handler(&r.a, EXCEPT), 0); },
       [](ReactorRig& r) { ASSERT_NE(r.reactor->mask_ops(&r.a, READ, ACE_Reactor::ADD_MASK), -1); },
       true, 1, 0, nothing},
      {"READ cleared, EXCEPT kept",
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->register_handler(&r.a, READ | EXCEPT), 0); },
       [](ReactorRig& r) { ASSERT_NE(r.reactor->mask_ops(&r.a, READ, ACE_Reactor::CLR_MASK), -1); },
       true, 0, 0, nothing},
      {"a socket suspended",
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->register_handler(&r.a, READ), 0); },
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->suspend_handler(&r.a), 0); }, true, 0, 0,
       nothing},
      {"a socket resumed",
       [](ReactorRig& r) {
         ASSERT_EQ(r.reactor->register_handler(&r.a, READ), 0);
         ASSERT_EQ(r.reactor->suspend_handler(&r.a), 0);
       },
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->resume_handler(&r.a), 0); }, true, 1, 0,
       nothing},
      // The select reactor drops the closed descriptor from its registrations; the event-object
      // reactor's wait drops it from the socket's selection. Either way b is still served.
      {"a registered socket closed",
       [](ReactorRig& r) { ASSERT_EQ(r.reactor->register_handler(&r.a, READ), 0); },
       [](ReactorRig& r) { ASSERT_EQ(::close(r.a.handle), 0); }, false, 0, 0,
       [](ReactorRig& r) {
         // A socket on the number again, for the removal to select nothing for and a's own
         // socket to close.
         const int fresh = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
         ASSERT_GE(fresh, 0);
         if (fresh != r.a.handle) {
           ASSERT_EQ(::dup2(fresh, r.a.handle), r.a.handle);
           ::close(fresh);
         }
         r.reactor->remove_handler(&r.a, REMOVE);
       }},
      {"a timer scheduled", nothing,
       [](ReactorRig& r) {
         ASSERT_NE(r.reactor->schedule_timer(&r.a, nullptr, ACE_Time_Value::zero), -1);
       },
       false, 0, 1, nothing},
      {"a timer scheduled and cancelled", nothing,
       [](ReactorRig& r) {
         const long id = r.reactor->schedule_timer(&r.a, nullptr, ACE_Time_Value::zero);
         ASSERT_NE(id, -1);
         ASSERT_EQ(r.reactor->cancel_timer(id), 1);
       },
       false, 0, 0, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactorRig r(GetParam());
    ASSERT_EQ(r.reactor->register_handler(&r.b, READ), 0);
    c.before(r);
    ASSERT_TRUE(r.send(r.b));
    r.waitOnce();
    ASSERT_EQ(r.b.inputs, 1) << "the first wait";
    c.change(r);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.sendToA) {
      ASSERT_TRUE(r.send(r.a));
    }
    ASSERT_TRUE(r.send(r.b));
    // Everything is queued or due before it looks: one wait finds all of it.
    r.waitOnce();
    EXPECT_EQ(r.b.inputs, 2) << "the handle that stayed";
    EXPECT_EQ(r.a.inputs, c.inputs);
    EXPECT_EQ(r.a.timeouts, c.timeouts);
    c.tidy(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Reactors, ReactorChangeTest,
                         ::testing::Values(ReactorKind::kSelect, ReactorKind::kGeneral),
                         reactorTestName);

}  // namespace
