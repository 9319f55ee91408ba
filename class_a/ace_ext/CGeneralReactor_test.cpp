/*
 * Tests for CW32GeneralReactor, driven through an ACE_Reactor wrapper, cover handler registration,
 * bounded and unlimited waits, timers, notify, suspend and resume, close and reopen, event
 * objects, and the calls it refuses with qelm::CException. The fixture holds a RecordingHandler
 * whose counters and close records the tests read after each handle_events call. It also holds a
 * UDP peer that sends datagrams to that handler's socket port. failureOf turns a thrown exception
 * into text fields for comparison. The last test runs a retransmitting request/reply exchange
 * against a loopback echo thread.
 */
#include "ace_ext/CGeneralReactor.h"

#include <gtest/gtest.h>

#include "ace_ext/CExNotifyFull.h"
#include "ace_ext/RecordingHandler_test.h"
#include "platform/EventObjects.h"
#include "standard/CException.h"
#include "testsupport/WaitingThread.h"
#include "testsupport/UdpSocket.h"

#include <ace/Reactor.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using testsupport::Bytes;
using testsupport::Family;
using testsupport::UdpSocket;

// Short names for the ACE masks the tests register and compare; ALL is also the mask close()
// reports to handle_close.
constexpr ACE_Reactor_Mask READ = ACE_Event_Handler::READ_MASK;
constexpr ACE_Reactor_Mask EXCEPT = ACE_Event_Handler::EXCEPT_MASK;
constexpr ACE_Reactor_Mask ALL = ACE_Event_Handler::ALL_EVENTS_MASK;

// handle_events takes its limit by non-const reference, so tests copy kSlice into a fresh local
// (or reassign one) before each call.
const ACE_Time_Value kSlice(1);
// Longer than any scheduler delay: only a fault lets a wait or a watchdog run this long.
constexpr std::chrono::seconds kLongWait(30);

// Text fields of a caught qelm::CException; message and reason are kept as their unformatted
// template text so they compare as fixed strings.
struct Failure {
  std::string headline;
  std::string reason;
  std::string function;
  std::string module;
  std::string file;
};

// If the action throws nothing, the headline reads "no exception" and every other field is empty,
// so any expectation on them fails visibly; exceptions of other types are not caught and fail the
// test.
Failure failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const qelm::CException& e) {
    return Failure{e.message().templateText(), e.reason().templateText(), e.function(), e.module(),
                   e.file()};
  }
  return Failure{"no exception", "", "", "", ""};
}

// The reactor as the transfer engine builds it: ACE_Reactor over a new CW32GeneralReactor that
// it deletes. Handlers are declared first so that they outlive the reactor's closing calls.
class CGeneralReactorTest : public ::testing::Test {
 protected:
  // The static_cast holds because the fixture always builds the reactor over a CW32GeneralReactor.
  CW32GeneralReactor& impl() {
    return static_cast<CW32GeneralReactor&>(*_reactor.implementation());
  }

  RecordingHandler _handler;
  // Used only as a sender of datagrams to a handler's socket port.
  UdpSocket _peer{Family::kIPv4};
  // The true argument makes ACE_Reactor delete the implementation when the reactor is destroyed.
  ACE_Reactor _reactor{new CW32GeneralReactor(), true};
};

TEST_F(CGeneralReactorTest, AnIdleSliceReturnsZeroAndLeavesTheLimitAlone) {
  EXPECT_EQ(impl().size(), 1u) << "the wake-up channel holds index 0";
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  EXPECT_EQ(impl().size(), 2u);
  EXPECT_TRUE(impl().uses_event_associations());

  // 50 * 1000 microseconds is a 50 ms limit.
  ACE_Time_Value limit(0, 50 * 1000);
  EXPECT_EQ(_reactor.handle_events(limit), 0);
  // An idle slice must hand the limit back untouched, not reduced by the time spent waiting.
  EXPECT_EQ(limit, ACE_Time_Value(0, 50 * 1000));
  ACE_Time_Value poll = ACE_Time_Value::zero;
  EXPECT_EQ(_reactor.handle_events(poll), 0);
  EXPECT_EQ(_handler.inputs, 0);
}

TEST_F(CGeneralReactorTest, OneDatagramGivesOneInput) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  _peer.sendTo({1, 2, 3}, _handler.socket.port());
  ACE_Time_Value limit = kSlice;
  // The result counts dispatches: one datagram, one handle_input call, so 1.
  EXPECT_EQ(_reactor.handle_events(limit), 1);
  EXPECT_EQ(_handler.inputs, 1);
  EXPECT_EQ(_handler.lastInput, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(_handler.exceptions, 0);
}

TEST_F(CGeneralReactorTest, TwoSocketsReadyForOneWaitAreBothDispatched) {
  RecordingHandler second;
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  ASSERT_EQ(_reactor.register_handler(&second, READ | EXCEPT), 0);
  _peer.sendTo({1}, _handler.socket.port());
  _peer.sendTo({2}, second.socket.port());
  // Both datagrams have arrived before the wait, so a single wait sees both handles ready and
  // returns 2.
  ASSERT_TRUE(_handler.readable() && second.readable());
  ACE_Time_Value limit = kSlice;
  EXPECT_EQ(_reactor.handle_events(limit), 2);
  EXPECT_EQ(_handler.inputs, 1);
  EXPECT_EQ(second.inputs, 1);
  // second is destroyed at the end of this test body, before the fixture's reactor, so it is
  // removed first; DONT_CALL skips its handle_close.
  _reactor.remove_handler(&second, ALL | ACE_Event_Handler::DONT_CALL);
}

// As the transfer engine re-arms its retransmission timer: cancel the one before, schedule anew.
TEST_F(CGeneralReactorTest, ARearmedOneShotTimerFiresOnce) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  const ACE_Time_Value delay(0, 30 * 1000);
  const long first = _reactor.schedule_timer(&_handler, nullptr, delay);
  ASSERT_NE(first, -1);
  // The last argument 1 suppresses handle_close; the return 1 is the number of timers cancelled.
  EXPECT_EQ(_reactor.cancel_timer(first, nullptr, 1), 1);
  ASSERT_NE(_reactor.schedule_timer(&_handler, nullptr, delay), -1);

  // Slices repeat until the timer fires, with a 5 s guard so a timer that never fires ends the
  // loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (_handler.timeouts == 0 && std::chrono::steady_clock::now() < deadline) {
    ACE_Time_Value limit = kSlice;
    ASSERT_NE(_reactor.handle_events(limit), -1);
  }
  // One more 100 ms slice would catch a second firing, which would show as timeouts == 2.
  ACE_Time_Value limit(0, 100 * 1000);
  _reactor.handle_events(limit);
  EXPECT_EQ(_handler.timeouts, 1);
  EXPECT_EQ(_handler.inputs, 0);
}

// A wall-clock step (NTP, a user setting the date) must neither fire nor hold back a time-out.
TEST_F(CGeneralReactorTest, ItsOwnTimerQueueRunsOnTheMonotonicClock) {
  ACE_Timer_Queue* queue = _reactor.timer_queue();
  ASSERT_NE(queue, nullptr);
  const ACE_Time_Value monotonic = monotonicNow();
  const ACE_Time_Value queueNow = queue->gettimeofday();
  const ACE_Time_Value wall = ACE_OS::gettimeofday();
  // Queue time must agree with CLOCK_MONOTONIC to within 2 s.
  EXPECT_LT(std::abs(static_cast<long>((queueNow - monotonic).sec())), 2);
  // This check depends on the monotonic and wall clocks being more than 2 s apart on the test
  // machine.
  EXPECT_GT(std::abs(static_cast<long>((wall - queueNow).sec())), 2) << "queue reads the wall clock";
}

// Between two readings of CLOCK_MONOTONIC around it: another clock, or a unit lost in the
// conversion, falls outside.
TEST(MonotonicNow, ReadsTheMonotonicClock) {
  // Converts a raw CLOCK_MONOTONIC reading through ACE_Time_Value's timespec constructor, as the
  // reference for monotonicNow.
  const auto monotonic = [] {
    timespec reading{};
    clock_gettime(CLOCK_MONOTONIC, &reading);
    return ACE_Time_Value(reading);
  };
  const ACE_Time_Value before = monotonic();
  const ACE_Time_Value reading = monotonicNow();
  const ACE_Time_Value after = monotonic();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

// Both come out of one wait; the count of that wait is not used up after the first pass, and
// the second pass must not call the input handler again.
TEST_F(CGeneralReactorTest, ATimerAndADatagramFromOneWaitAreEachDispatchedOnce) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  // A zero delay makes the timer due already when the wait begins, alongside the ready datagram.
  ASSERT_NE(_reactor.schedule_timer(&_handler, nullptr, ACE_Time_Value::zero), -1);
  _peer.sendTo({7}, _handler.socket.port());
  ASSERT_TRUE(_handler.readable());
  ACE_Time_Value limit = kSlice;
  EXPECT_NE(_reactor.handle_events(limit), -1);
  EXPECT_EQ(_handler.timeouts, 1);
  EXPECT_EQ(_handler.inputs, 1);
}

// A timer that schedules its successor due at once: every dispatch pass would find one due and
// count it as progress. It stops itself after kCap rounds, so a loop that never ends on its own
// shows as kCap calls instead of a hang. (ACE's own expiry may fire a successor due within the
// same microsecond once more.)
class Rescheduler : public ACE_Event_Handler {
 public:
  static constexpr int kCap = 1000;
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    // Each firing schedules a successor due at once until kCap firings; timeouts counts the firing
    // that stops the chain too.
    if (++timeouts < kCap) reactor()->schedule_timer(this, nullptr, ACE_Time_Value::zero);
    return 0;
  }
  int timeouts = 0;
};

TEST_F(CGeneralReactorTest, ATimerDueAgainAtOnceEndsTheIteration) {
  Rescheduler rescheduler;
  ASSERT_NE(_reactor.schedule_timer(&rescheduler, nullptr, ACE_Time_Value::zero), -1);
  ACE_Time_Value limit = kSlice;
  _reactor.handle_events(limit);
  const int first = rescheduler.timeouts;
  // A first pass below kCap shows the iteration ended with a successor still due.
  EXPECT_GE(first, 1);
  EXPECT_LT(first, Rescheduler::kCap);
  _reactor.handle_events(limit);
  // The second call picks up the successors left pending by the first.
  EXPECT_GT(rescheduler.timeouts, first);
  // Removes the pending successor before rescheduler goes out of scope.
  _reactor.cancel_timer(&rescheduler);
}

TEST_F(CGeneralReactorTest, ANegativeInputResultDropsReadOnly) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  // A negative handle_input result asks the reactor to drop READ for this handler.
  _handler.inputResult = -1;
  _peer.sendTo({1}, _handler.socket.port());
  ACE_Time_Value limit = kSlice;
  EXPECT_EQ(_reactor.handle_events(limit), 1);
  ASSERT_EQ(_handler.closes.size(), 1u);
  EXPECT_EQ(_handler.closes[0], std::make_pair(_handler.handle, READ));
  // GET_MASK reads back the current mask; only EXCEPT is left.
  EXPECT_EQ(_reactor.mask_ops(&_handler, 0, ACE_Reactor::GET_MASK), static_cast<int>(EXCEPT));
  // handlerOf maps the handle back to its handler; the binding survives while any mask bit
  // remains.
  EXPECT_EQ(impl().handlerOf(_handler.handle).get(), &_handler) << "EXCEPT keeps it bound";

  _peer.sendTo({2}, _handler.socket.port());
  ASSERT_TRUE(_handler.readable());
  limit.set(0, 100 * 1000);
  // The datagram is readable, yet the slice dispatches nothing because READ is no longer
  // registered.
  EXPECT_EQ(_reactor.handle_events(limit), 0);
  EXPECT_EQ(_handler.inputs, 1) << "READ is gone";
}

TEST_F(CGeneralReactorTest, NotifyFromAnotherThreadWakesAnUnlimitedWait) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  std::promise<void> woken;
  std::thread other([&, done = woken.get_future(), waiter = testsupport::currentThreadId()] {
    // A wake-up sent before the wait began would be found by it without waking anything.
    EXPECT_TRUE(testsupport::waitUntilPolling(waiter, kLongWait)) << "the wait never began";
    _reactor.notify();
    if (done.wait_for(kLongWait) == std::future_status::timeout) {
      _peer.sendTo({9}, _handler.socket.port());  // ends the wait, failing the test
    }
  });
  // No argument means a wait with no time limit; only the notify (or the fallback datagram) ends
  // it.
  const int result = _reactor.handle_events();
  // Releases the other thread before it would send the fallback datagram.
  woken.set_value();
  other.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(_handler.inputs, 0) << "the wake-up channel ended the wait";

  impl().deactivate(1);
  // deactivated() reads back the flag set by deactivate(1).
  EXPECT_EQ(impl().deactivated(), 1);
  ACE_Time_Value limit = kSlice;
  EXPECT_EQ(_reactor.handle_events(limit), 1) << "deactivate wakes, and the loop goes on";
}

TEST_F(CGeneralReactorTest, RefusalsOfTheFrame) {
  Failure failure = failureOf([&] { _reactor.notify(&_handler); });
  EXPECT_EQ(failure.headline, "Failed to notify reactor handler.");
  EXPECT_EQ(failure.reason, "Operation not supported.");
  EXPECT_EQ(failure.function, "CGeneralReactor::notify");
  EXPECT_EQ(failure.module, "tftp_client");
  EXPECT_EQ(failure.file, "class_a/ace_ext/CGeneralReactor");
  // A second open on an open reactor returns -1 instead of throwing.
  EXPECT_EQ(impl().open(1024), -1) << "already open";

  int unused = 0;
  // Only its non-null value matters: the constructor and open refuse any non-null notify argument.
  auto* someNotify = reinterpret_cast<ACE_Reactor_Notify*>(&unused);  // never used
  failure =
      failureOf([&] { CW32GeneralReactor refused(nullptr, nullptr, nullptr, 0, someNotify); });
  EXPECT_EQ(failure.headline, "Failed to create reactor.");
  EXPECT_EQ(failure.reason, "Notify handler must be null.");
  // A non-zero fourth constructor argument is refused with its own reason.
  failure = failureOf([&] { CW32GeneralReactor refused(nullptr, nullptr, nullptr, 1); });
  EXPECT_EQ(failure.reason, "Notify pipe must be zero.");
  // open throws for a non-null notify argument, unlike the -1 it returns when already open.
  failure = failureOf([&] { impl().open(1024, false, nullptr, nullptr, 0, someNotify); });
  EXPECT_EQ(failure.headline, "Failed to open reactor.");

  const std::function<void()> unsupported[] = {
      [&] {
        size_t size = 0;
        impl().current_info(_handler.handle, size);
      },
      [&] { impl().work_pending(); },
      [&] { impl().find_handler(_handler.handle); },
      [&] { impl().handler(_handler.handle, READ); },
      [&] { impl().handler(SIGINT); },
      [&] { impl().dump(); },
      [&] { impl().register_handler(_handler.handle, _handler.handle, &_handler, READ); },
      [&] { impl().isSuspended(_handler.handle); },
      [&] { impl().checkHandles(); },
  };
  // Every call in the list must throw with the same reason, not return an error code.
  for (const auto& action : unsupported) {
    EXPECT_EQ(failureOf(action).reason, "Operation not supported.");
  }
  // lock() is refused with a different reason from the calls above.
  EXPECT_EQ(failureOf([&] { impl().lock(); }).reason, "Method is deprecated.");
}

TEST_F(CGeneralReactorTest, CloseRemovesEverythingOnceAndAReopenKeepsTheTimers) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  // The 60 s timer never fires during the test; only its survival across close and reopen is
  // checked.
  ASSERT_NE(_reactor.schedule_timer(&_handler, nullptr, ACE_Time_Value(60)), -1);
  ACE_Timer_Queue* queue = impl().timer_queue();

  EXPECT_EQ(impl().close(), 0);
  EXPECT_FALSE(impl().initialized());
  ASSERT_EQ(_handler.closes.size(), 1u);
  // close() calls handle_close once, with the handle and all events.
  EXPECT_EQ(_handler.closes[0], std::make_pair(_handler.handle, ALL));
  // A second close() on a closed reactor returns -1 and calls no handler again.
  EXPECT_EQ(impl().close(), -1);
  ACE_Time_Value poll = ACE_Time_Value::zero;
  EXPECT_EQ(_reactor.handle_events(poll), -1) << "nothing left to wait on";
  EXPECT_EQ(_reactor.register_handler(&_handler, READ), -1);
  // With the wake-up channel closed, notify throws CExNotifyFull instead of returning -1.
  EXPECT_THROW(_reactor.notify(), CExNotifyFull);

  ASSERT_EQ(impl().open(1024), 0);
  EXPECT_EQ(impl().timer_queue(), queue);
  EXPECT_FALSE(queue->is_empty());
  // After the reopen only the wake-up channel is registered; the handler from before close() must
  // be registered again.
  EXPECT_EQ(impl().size(), 1u);
  EXPECT_EQ(_reactor.register_handler(&_handler, READ), 0);
  EXPECT_EQ(_reactor.notify(), 1);
}

// A handle closed behind the reactor's back fails the wait; only that one may be left out.
TEST_F(CGeneralReactorTest, AHandleClosedBehindTheReactorCostsNoOtherHandleItsEvent) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  RecordingHandler onPipe;
  // The pipe's read end is registered and then closed, so the next wait fails on that handle.
  ASSERT_EQ(_reactor.register_handler(pipeEnds[0], &onPipe, READ), 0);
  ::close(pipeEnds[0]);

  _peer.sendTo({5}, _handler.socket.port());
  ASSERT_TRUE(_handler.readable());
  ACE_Time_Value limit = kSlice;
  // The wait is still expected to dispatch the socket's datagram once, despite the failed pipe
  // handle.
  EXPECT_EQ(_reactor.handle_events(limit), 1);
  EXPECT_EQ(_handler.inputs, 1);
  // Removal by a handle that is already closed still succeeds and leaves the reactor clean.
  EXPECT_EQ(_reactor.remove_handler(pipeEnds[0], ALL | ACE_Event_Handler::DONT_CALL), 0);
  ::close(pipeEnds[1]);
}

TEST_F(CGeneralReactorTest, AnEventObjectCallsHandleSignalWithTheEvent) {
  using namespace qelm::platform;
  const HANDLE event = CreateEventA(nullptr, false, false, nullptr);
  // Index 1 is the slot after the wake-up channel at index 0.
  const int index = impl().registerEventHandle(&_handler, event);
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(SetEvent(event));
  ACE_Time_Value limit = kSlice;
  EXPECT_EQ(_reactor.handle_events(limit), 1);
  EXPECT_EQ(_handler.signals, 1);
  // handle_signal receives the event handle itself, and handle_input is never called for it.
  EXPECT_EQ(_handler.signalledFd, event);
  EXPECT_EQ(_handler.inputs, 0);

  EXPECT_EQ(_reactor.remove_handler(event, ALL), 0);
  ASSERT_EQ(_handler.closes.size(), 1u);
  EXPECT_EQ(_handler.closes[0].first, event);
  // Removing the event frees its slot, so only the wake-up channel is left.
  EXPECT_EQ(impl().size(), 1u);
  CloseHandle(event);
}

TEST_F(CGeneralReactorTest, ASuspendedHandleWaitsUntilResumed) {
  ASSERT_EQ(_reactor.register_handler(&_handler, READ | EXCEPT), 0);
  ASSERT_EQ(_reactor.suspend_handler(&_handler), 0);
  _peer.sendTo({3}, _handler.socket.port());
  ASSERT_TRUE(_handler.readable());
  ACE_Time_Value limit(0, 100 * 1000);
  // A suspended handle is left out of the wait even though its socket is readable.
  EXPECT_EQ(_reactor.handle_events(limit), 0);
  EXPECT_EQ(_handler.inputs, 0);

  ASSERT_EQ(_reactor.resume_handler(&_handler), 0);
  limit = kSlice;
  EXPECT_EQ(_reactor.handle_events(limit), 1);
  EXPECT_EQ(_handler.inputs, 1);
}

// A small request/reply exchange driven as the console program drives the transfer engine: one
// socket registered for READ and EXCEPT, a one-shot retransmission timer re-armed after every
// send, and handle_events in 1000 ms slices until a result is set. The peer ignores the first
// request, so the exchange also needs the timer.
class Exchange : public ACE_Event_Handler {
 public:
  // Requests are single bytes counting up from 1; a reply is accepted only if it equals the last
  // request sent.
  Exchange(uint16_t peerPort, int rounds) : _peerPort(peerPort), _rounds(rounds) {}

  ACE_HANDLE get_handle() const override { return _socket.handle(); }
  void start() { _send(); }
  int handle_input(ACE_HANDLE) override {
    const std::optional<testsupport::Datagram> reply =
        _socket.receive(std::chrono::milliseconds(0));
    // A missing, stale or duplicate reply is ignored; returning 0 keeps READ registered.
    if (!reply || reply->bytes != Bytes{static_cast<uint8_t>(_sent)}) return 0;
    if (_sent == _rounds) {
      // After the last round the pending retransmission is cancelled so that it cannot fire after
      // the result is set.
      reactor()->cancel_timer(_timer, nullptr, 1);
      result = 0;
      return 0;
    }
    ++_sent;
    _send();
    return 0;
  }
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    // A fired one-shot timer is already gone, so its id is cleared before _send would cancel it.
    _timer = -1;
    ++retransmissions;
    _send();
    return 0;
  }

  int result = -1;
  int retransmissions = 0;

 private:
  void _send() {
    _socket.sendTo({static_cast<uint8_t>(_sent)}, _peerPort);
    // Keeps at most one retransmission timer pending: the previous timer is cancelled before a new
    // one is scheduled for 200 ms.
    if (_timer != -1) reactor()->cancel_timer(_timer, nullptr, 1);
    _timer = reactor()->schedule_timer(this, nullptr, ACE_Time_Value(0, 200 * 1000));
  }

  UdpSocket _socket{Family::kIPv4};
  uint16_t _peerPort;
  int _rounds;
  int _sent = 1;
  long _timer = -1;
};

TEST(CGeneralReactorLoop, OneSecondSlicesCompleteAnExchangeWithALoopbackPeer) {
  UdpSocket peer(Family::kIPv4);
  std::atomic<bool> done{false};
  std::atomic<int> received{0};
  std::thread echo([&] {
    while (!done) {
      // The 50 ms receive timeout lets the thread notice done between datagrams.
      const auto datagram = peer.receive(std::chrono::milliseconds(50));
      if (!datagram) continue;
      // Worked trace for 3 rounds: request 1 is dropped (received 1), the 200 ms timer resends 1
      // (received 2, echoed), then 2 and 3 are echoed (received 3 and 4); the reply to 3 sets
      // result 0, giving 1 retransmission and 4 received.
      if (++received == 1) continue;  // the first request is lost
      peer.sendTo(datagram->bytes, datagram->senderPort);
    }
  });

  Exchange exchange(peer.port(), 3);
  {
    // The inner scope destroys the reactor while exchange, declared outside it, is still alive.
    ACE_Reactor reactor(new CW32GeneralReactor(), true);
    ASSERT_EQ(reactor.register_handler(&exchange, READ | EXCEPT), 0);
    exchange.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Slices repeat until a result is set, with a 10 s guard against an exchange that never
    // completes.
    while (exchange.result == -1 && std::chrono::steady_clock::now() < deadline) {
      ACE_Time_Value slice(1);
      ASSERT_NE(reactor.handle_events(slice), -1);
    }
  }
  done = true;
  echo.join();
  EXPECT_EQ(exchange.result, 0);
  EXPECT_EQ(exchange.retransmissions, 1);
  EXPECT_EQ(received, 4);
}

}  // namespace
