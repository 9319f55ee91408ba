// QCReactor under Qt's event loop: sockets on loopback, timers on the monotonic clock, removal
// in every awkward place, refusals, nested loops, idling, closing and the process-wide install.
// Every wait has a hard deadline.
#include "gui_client/QCReactor.h"

#include "gui_client/QCReactorInstaller.h"
#include "gui_client/testsupport/QtMessages.h"
#include "gui_client/testsupport/WaitFor.h"
#include "testsupport/UdpSocket.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using guitest::qtWarnings;
using guitest::runEventLoop;
using guitest::waitFor;
using testsupport::Family;
using testsupport::UdpSocket;

// An ACE handler over a loopback UDP socket that counts what the reactor calls and can be told
// what to do in each callback.
class Probe : public ACE_Event_Handler {
 public:
  Probe() : socket(std::make_unique<UdpSocket>(Family::kIPv4)) {}

  ACE_HANDLE get_handle() const override { return socket ? socket->handle() : ACE_INVALID_HANDLE; }
  int handle_input(ACE_HANDLE) override {
    char buffer[2048];
    while (::recv(socket->handle(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++datagrams;
    ++inputs;
    return onInput ? onInput() : 0;
  }
  int handle_output(ACE_HANDLE) override {
    ++outputs;
    return onOutput ? onOutput() : 0;
  }
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    timeouts.push_back(Clock::now());
    return 0;
  }
  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override {
    ++closes;
    instanceAtClose = ACE_Reactor::instance();
    return 0;
  }

  uint16_t port() const { return socket->port(); }

  std::unique_ptr<UdpSocket> socket;
  int inputs = 0;
  int datagrams = 0;
  int outputs = 0;
  int closes = 0;
  std::vector<Clock::time_point> timeouts;
  ACE_Reactor* instanceAtClose = nullptr;
  std::function<int()> onInput;
  std::function<int()> onOutput;
};

class QCReactorTest : public ::testing::Test {
 protected:
  // Handlers outlive the reactor, whose close calls handle_close on those still registered.
  Probe& newProbe() { return *_probes.emplace_back(std::make_unique<Probe>()); }
  void send(const Probe& to) const { sender.sendTo({1, 2, 3}, to.port()); }
  int registerRead(Probe& probe) {
    return wrapper.register_handler(&probe, ACE_Event_Handler::READ_MASK);
  }
  int unregister(Probe& probe) {
    return wrapper.remove_handler(
        &probe, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  // Sends a datagram to the probe and runs the loop until its handle_input has run `inputs`
  // times in all.
  ::testing::AssertionResult deliver(Probe& probe, int inputs) {
    send(probe);
    return waitFor([&] { return probe.inputs == inputs; }, 5s,
                   "handle_input number " + std::to_string(inputs));
  }
  ACE_Time_Value millis(int ms) const { return ACE_Time_Value(0, ms * 1000); }

  std::vector<std::unique_ptr<Probe>> _probes;
  QCReactor reactor;
  ACE_Reactor wrapper{&reactor, false};  // goes first, closing the reactor
  UdpSocket sender{Family::kIPv4};
};

TEST_F(QCReactorTest, ADatagramReachesHandleInput) {
  Probe& probe = newProbe();
  ASSERT_EQ(registerRead(probe), 0);
  ASSERT_TRUE(deliver(probe, 1));
  ASSERT_TRUE(deliver(probe, 2));
  EXPECT_EQ(probe.datagrams, 2);
  EXPECT_EQ(probe.closes, 0);
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

TEST_F(QCReactorTest, MinusOneEndsTheRegistrationWithOneHandleClose) {
  Probe& probe = newProbe();
  probe.onInput = [] { return -1; };
  ASSERT_EQ(registerRead(probe), 0);
  send(probe);
  ASSERT_TRUE(waitFor([&] { return probe.closes == 1; }, 5s, "handle_close"));
  send(probe);
  runEventLoop(200ms);
  EXPECT_EQ(probe.inputs, 1);
  EXPECT_EQ(probe.closes, 1);
  EXPECT_EQ(wrapper.find_handler(probe.get_handle()), nullptr);
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

TEST_F(QCReactorTest, RemovalInsideItsOwnCallbackStopsDispatch) {
  Probe& probe = newProbe();
  probe.onInput = [&] {
    return wrapper.remove_handler(
        &probe, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  };
  ASSERT_EQ(registerRead(probe), 0);
  ASSERT_TRUE(deliver(probe, 1));
  send(probe);
  runEventLoop(200ms);
  EXPECT_EQ(probe.inputs, 1);
  EXPECT_EQ(probe.closes, 0);
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

TEST_F(QCReactorTest, AHandlerRemovedByAnothersCallbackIsNotCalled) {
  Probe& first = newProbe();
  Probe& second = newProbe();
  // Whichever runs first removes the other, whose datagram is already waiting.
  first.onInput = [&] { return unregister(second), 0; };
  second.onInput = [&] { return unregister(first), 0; };
  Probe& later = newProbe();
  ASSERT_EQ(registerRead(first), 0);
  ASSERT_EQ(registerRead(second), 0);
  ASSERT_EQ(registerRead(later), 0);
  // Loopback queues both datagrams before the loop looks.
  send(first);
  send(second);
  ASSERT_TRUE(waitFor([&] { return first.inputs + second.inputs > 0; }, 5s, "a handle_input"));
  // The removed one's datagram was ready before the loop first looked; a handle registered
  // after both and ready only now is served no earlier than anything still due for it.
  ASSERT_TRUE(deliver(later, 1));
  EXPECT_EQ(first.inputs + second.inputs, 1);
}

TEST_F(QCReactorTest, AReusedDescriptorServesOnlyItsNewHandler) {
  Probe& old = newProbe();
  ASSERT_EQ(registerRead(old), 0);
  ASSERT_TRUE(deliver(old, 1));
  const int number = old.get_handle();
  ASSERT_EQ(unregister(old), 0);
  old.socket.reset();  // the descriptor is closed

  Probe& fresh = newProbe();  // the lowest free descriptor: the one just closed
  ASSERT_EQ(fresh.get_handle(), number);
  ASSERT_EQ(registerRead(fresh), 0);
  ASSERT_TRUE(deliver(fresh, 1));
  runEventLoop(100ms);
  EXPECT_EQ(old.inputs, 1);
  EXPECT_EQ(old.closes, 0);
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

TEST_F(QCReactorTest, TheWriteMaskCallsHandleOutputWhileSet) {
  Probe& probe = newProbe();
  ASSERT_EQ(registerRead(probe), 0);
  runEventLoop(50ms);
  EXPECT_EQ(probe.outputs, 0);
  // A UDP socket can always be written: handle_output comes until the mask goes.
  probe.onOutput = [&] {
    if (probe.outputs == 3) {
      wrapper.mask_ops(probe.get_handle(), ACE_Event_Handler::WRITE_MASK, ACE_Reactor::CLR_MASK);
    }
    return 0;
  };
  ASSERT_NE(
      wrapper.mask_ops(probe.get_handle(), ACE_Event_Handler::WRITE_MASK, ACE_Reactor::ADD_MASK),
      -1);
  ASSERT_TRUE(waitFor([&] { return probe.outputs >= 3; }, 5s, "handle_output"));
  runEventLoop(100ms);
  EXPECT_EQ(probe.outputs, 3);
  // Input still arrives.
  ASSERT_TRUE(deliver(probe, 1));
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

TEST_F(QCReactorTest, ASuspendedHandlerWaitsForItsResumption) {
  Probe& probe = newProbe();
  ASSERT_EQ(registerRead(probe), 0);
  ASSERT_EQ(wrapper.suspend_handler(&probe), 0);
  send(probe);
  runEventLoop(200ms);
  EXPECT_EQ(probe.inputs, 0);
  ASSERT_EQ(wrapper.resume_handler(&probe), 0);
  ASSERT_TRUE(waitFor([&] { return probe.inputs == 1; }, 5s, "handle_input after resuming"));
  EXPECT_EQ(probe.datagrams, 1);
}

TEST_F(QCReactorTest, AHandlerAskingAgainIsCalledAgainWithoutNewInput) {
  Probe& probe = newProbe();
  probe.onInput = [&] { return probe.inputs < 3 ? 1 : 0; };
  ASSERT_EQ(registerRead(probe), 0);
  ASSERT_TRUE(deliver(probe, 3));
  runEventLoop(100ms);
  EXPECT_EQ(probe.inputs, 3);
  EXPECT_EQ(probe.datagrams, 1);
}

// Descriptors the reactor cannot watch, and a missing handler.
TEST_F(QCReactorTest, RefusesWhatItCannotWatch) {
  // A descriptor at 1500 needs a limit above it.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 1500) {
    GTEST_SKIP() << "the descriptor limit stays below 1500";
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= 1500) {
    limit.rlim_cur = 1501;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  Probe& probe = newProbe();
  const int high = 1500;
  ASSERT_EQ(::dup2(probe.get_handle(), high), high);
  const int closed = ::dup(probe.get_handle());
  ASSERT_GE(closed, 0);
  ::close(closed);

  struct Case {
    const char* name;
    ACE_HANDLE handle;
    ACE_Event_Handler* handler;
    int error;
  };
  const Case cases[] = {
      {"an invalid handle", ACE_INVALID_HANDLE, &probe, EINVAL},
      {"no handler", probe.get_handle(), nullptr, EINVAL},
      {"a descriptor at FD_SETSIZE or above", high, &probe, EINVAL},
      {"a closed descriptor", closed, &probe, EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(reactor.register_handler(c.handle, c.handler, ACE_Event_Handler::READ_MASK), -1);
    EXPECT_EQ(errno, c.error);
    if (c.handle != ACE_INVALID_HANDLE) {
      EXPECT_EQ(reactor.find_handler(c.handle), nullptr);
    }
  }
  errno = 0;
  EXPECT_EQ(reactor.register_handler(nullptr, ACE_Event_Handler::READ_MASK), -1);
  EXPECT_EQ(errno, EINVAL);
  // The other operations on the high descriptor leave ACE's handle sets alone.
  EXPECT_EQ(reactor.mask_ops(high, ACE_Event_Handler::READ_MASK, ACE_Reactor::ADD_MASK), -1);
  EXPECT_EQ(reactor.ready_ops(high, ACE_Event_Handler::READ_MASK, ACE_Reactor::ADD_MASK), -1);
  EXPECT_EQ(reactor.remove_handler(high, ACE_Event_Handler::READ_MASK), -1);
  EXPECT_EQ(reactor.suspend_handler(high), -1);
  EXPECT_EQ(reactor.resume_handler(high), -1);
  ::close(high);

  // The reactor still works.
  ASSERT_EQ(registerRead(probe), 0);
  ASSERT_TRUE(deliver(probe, 1));
}

TEST_F(QCReactorTest, ItsOwnLoopIsNotForUse) {
  Probe& probe = newProbe();
  ASSERT_EQ(registerRead(probe), 0);
  send(probe);
  ACE_Time_Value limit(0, 100000);
  errno = 0;
  EXPECT_EQ(wrapper.handle_events(limit), -1);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(wrapper.handle_events(), -1);
  EXPECT_EQ(wrapper.alertable_handle_events(limit), -1);
  errno = 0;
  EXPECT_EQ(wrapper.notify(&probe, ACE_Event_Handler::READ_MASK), -1);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(probe.inputs, 0);
}

TEST_F(QCReactorTest, TimersFireOnTimeOnceAndAgainWhenRearmed) {
  Probe& probe = newProbe();
  const Clock::time_point start = Clock::now();
  ASSERT_NE(wrapper.schedule_timer(&probe, nullptr, millis(100)), -1);
  Probe& cancelled = newProbe();
  const long id = wrapper.schedule_timer(&cancelled, nullptr, millis(50));
  ASSERT_NE(id, -1);
  ASSERT_EQ(wrapper.cancel_timer(id), 1);
  Probe& byHandler = newProbe();
  ASSERT_NE(wrapper.schedule_timer(&byHandler, nullptr, millis(60)), -1);
  ASSERT_EQ(wrapper.cancel_timer(&byHandler), 1);

  ASSERT_TRUE(waitFor([&] { return probe.timeouts.size() == 1; }, 5s, "the 100 ms timer"));
  EXPECT_GE(probe.timeouts[0] - start, 100ms) << "never early";

  const Clock::time_point again = Clock::now();
  ASSERT_NE(wrapper.schedule_timer(&probe, nullptr, millis(100)), -1);
  ASSERT_TRUE(waitFor([&] { return probe.timeouts.size() == 2; }, 5s, "the re-armed timer"));
  EXPECT_GE(probe.timeouts[1] - again, 100ms);
  runEventLoop(100ms);
  EXPECT_EQ(probe.timeouts.size(), 2u);
  EXPECT_TRUE(cancelled.timeouts.empty());
  EXPECT_TRUE(byHandler.timeouts.empty());
}

TEST_F(QCReactorTest, ARepeatingTimerAndAChangedInterval) {
  Probe& probe = newProbe();
  const long id = wrapper.schedule_timer(&probe, nullptr, millis(20), millis(20));
  ASSERT_NE(id, -1);
  ASSERT_TRUE(waitFor([&] { return probe.timeouts.size() >= 3; }, 5s, "three repetitions"));
  const size_t count = probe.timeouts.size();
  ASSERT_EQ(wrapper.reset_timer_interval(id, ACE_Time_Value(10)), 0);
  // The next expiry was queued at the old interval; the ones after wait ten seconds. A timer
  // due 100 ms from now fires after every expiry due before it: by then that one has come, and
  // no other may.
  Probe& later = newProbe();
  ASSERT_NE(wrapper.schedule_timer(&later, nullptr, millis(100)), -1);
  ASSERT_TRUE(waitFor([&] { return later.timeouts.size() == 1; }, 5s, "the 100 ms timer"));
  EXPECT_EQ(probe.timeouts.size(), count + 1);
  EXPECT_EQ(wrapper.cancel_timer(id), 1);
}

TEST_F(QCReactorTest, ATimerScheduledFromAnotherThreadFiresInQtsLoop) {
  Probe& probe = newProbe();
  long id = -1;
  std::thread([&] { id = wrapper.schedule_timer(&probe, nullptr, millis(50)); }).join();
  ASSERT_NE(id, -1);
  ASSERT_TRUE(waitFor([&] { return probe.timeouts.size() == 1; }, 5s, "the timer"));
}

TEST_F(QCReactorTest, ANestedLoopInHandleInputKeepsDispatching) {
  Probe& outer = newProbe();
  Probe& other = newProbe();
  bool sawBoth = false;
  outer.onInput = [&] {
    // What a message box does: a loop of its own inside the callback.
    send(other);
    wrapper.schedule_timer(&other, nullptr, millis(30));
    sawBoth = waitFor([&] { return other.inputs == 1 && other.timeouts.size() == 1; }, 5s,
                      "input and timer inside the nested loop");
    return 0;
  };
  ASSERT_EQ(registerRead(outer), 0);
  ASSERT_EQ(registerRead(other), 0);
  send(outer);
  ASSERT_TRUE(waitFor([&] { return outer.inputs == 1; }, 10s, "the outer handle_input"));
  EXPECT_TRUE(sawBoth);
  EXPECT_EQ(outer.inputs, 1);
}

// Counted, not timed: a loop that spins wakes without end, one that sleeps wakes only for the
// run's own end, however slowly the machine gives it time.
TEST_F(QCReactorTest, IdlingWithAFarTimerLetsTheLoopSleep) {
  Probe& probe = newProbe();
  ASSERT_EQ(registerRead(probe), 0);
  ASSERT_NE(wrapper.schedule_timer(&probe, nullptr, ACE_Time_Value(3600)), -1);
  int sleeps = 0;
  const QMetaObject::Connection counting =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                       [&] { ++sleeps; });
  runEventLoop(1000ms);
  QObject::disconnect(counting);
  EXPECT_LE(sleeps, 10) << "the loop spins";
  EXPECT_TRUE(probe.timeouts.empty());
}

TEST(QCReactorClose, EveryRemainingHandlerGetsHandleCloseOnceAfterTheInstanceIsBack) {
  // An owned instance in place before, as ACE leaves one it made itself.
  ACE_Reactor* original = ACE_Reactor::instance();
  struct Ownership : ACE_Reactor {
    static bool owned() { return delete_reactor_; }
  };
  const bool originalOwned = Ownership::owned();
  auto* previous = new ACE_Reactor(new ACE_Select_Reactor(), true);
  ACE_Reactor::instance(previous, true);

  Probe first;
  Probe second;
  {
    auto reactor = std::make_unique<QCReactor>();
    auto installed = std::make_unique<QCReactorInstaller>(*reactor);
    EXPECT_EQ(ACE_Reactor::instance()->implementation(), reactor.get());
    EXPECT_FALSE(Ownership::owned());
    ASSERT_EQ(ACE_Reactor::instance()->register_handler(&first, ACE_Event_Handler::READ_MASK), 0);
    ASSERT_EQ(ACE_Reactor::instance()->register_handler(
                  &second, ACE_Event_Handler::READ_MASK | ACE_Event_Handler::WRITE_MASK),
              0);
    installed.reset();
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(second.closes, 1);
    EXPECT_EQ(first.instanceAtClose, previous);
    reactor.reset();
  }
  EXPECT_EQ(first.closes, 1);
  EXPECT_EQ(second.closes, 1);
  EXPECT_EQ(ACE_Reactor::instance(), previous);
  EXPECT_TRUE(Ownership::owned());

  ACE_Reactor::instance(original, originalOwned);
  delete previous;
  EXPECT_EQ(qtWarnings(), std::vector<QString>{});
}

}  // namespace
