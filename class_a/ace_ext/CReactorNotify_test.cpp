/*
 * Tests CReactorNotify against an ACE select reactor that is never run, driving the notifier's
 * socket pair directly through open, notify, handle_input, drain and close. The test program
 * defines its own socket and send, which reach the C library's through dlsym(RTLD_NEXT), so a test
 * can refuse IPv6 or make sends on one descriptor fail or come up short. Failures are flattened
 * into a Failure record so that each test can compare headline, reason, error code and throwing
 * function. Each test builds a fresh fixture, and TearDown turns the send hook off again.
 */
#include "ace_ext/CReactorNotify.h"

#include <gtest/gtest.h>

#include "ace_ext/CExNotifyFull.h"
#include "ace_ext/CW32ReactorEventHandleSet.h"
#include "platform/SystemError.h"
#include "standard/CException.h"
#include "testsupport/WaitingThread.h"
#include "testsupport/UdpSocket.h"

#include <ace/ACE.h>
#include <ace/Select_Reactor.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

// The test program's own socket and send stand in front of the C library's, so that a test can
// take IPv6 away or make one socket's sends fail. Everything else passes through.
namespace {

// Shared by the test thread and the hooked functions, which may run on another thread, hence
// atomics; sendFd -1 means no descriptor is intercepted.
struct Hooks {
  std::atomic<bool> noIPv6{false};
  std::atomic<int> sendFd{-1};
  std::atomic<int> sendError{0};       // errno to fail with
  std::atomic<ssize_t> sendResult{0};  // when no error: the count to report without sending
};

Hooks hooks;

}  // namespace

// Resolves the next socket in lookup order once; with noIPv6 set, an IPv6 request fails with
// EAFNOSUPPORT before reaching it.
extern "C" int socket(int domain, int type, int protocol) {
  using Real = int (*)(int, int, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "socket"));
  if (domain == AF_INET6 && hooks.noIPv6) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  return real(domain, type, protocol);
}

// Only sends on sendFd are intercepted: a non-zero sendError fails with that errno, otherwise
// sendResult is reported without sending, so a short write such as 4 of 8 bytes can be faked.
extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  using Real = ssize_t (*)(int, const void*, size_t, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "send"));
  if (fd != hooks.sendFd) return real(fd, buffer, length, flags);
  if (hooks.sendError != 0) {
    errno = hooks.sendError;
    return -1;
  }
  return hooks.sendResult;
}

namespace {

using testsupport::Family;
using testsupport::UdpSocket;

// Upper bound on how long waitReadable waits for the reader.
const ACE_Time_Value kDeadline(5);

struct Failure {
  bool notifyFull = false;
  std::string headline;
  std::string reason;
  int32_t errorCode = 0;
  std::string function;
};

// CExNotifyFull is caught before qelm::CException, so notifyFull is true only for that type; the
// headline reads "no exception" when the action returns, and any other exception type reaches the
// test.
Failure failureOf(const std::function<void()>& action) {
  Failure failure;
  try {
    action();
    failure.headline = "no exception";
  } catch (const CExNotifyFull& e) {
    failure = Failure{true, e.message().templateText(), e.reason().templateText(), e.errorCode(),
                      e.function()};
  } catch (const qelm::CException& e) {
    failure = Failure{false, e.message().templateText(), e.reason().templateText(), e.errorCode(),
                      e.function()};
  }
  return failure;
}

// F_GETFD fails on a descriptor that is no longer open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A non-negative _peek result counts as a queued notification; the peeked value itself is ignored.
bool somethingQueued(CReactorNotify& notifier) {
  uint64_t value = 0;
  return notifier._peek(value) >= 0;
}

// True only when the handle becomes readable within kDeadline.
bool waitReadable(ACE_HANDLE handle) { return ACE::handle_read_ready(handle, &kDeadline) == 1; }

// Zero-initialised, so an unchecked getsockname failure yields family 0.
sockaddr_storage addressOf(ACE_HANDLE handle) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

// Any family other than AF_INET is read as IPv6.
uint16_t portOf(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                   : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// ACE's select reactor stands in for the one the notifier registers with; it is never run.
class CReactorNotifyTest : public ::testing::Test {
 protected:
  // Clears the send hook even when a test stops early on a failed assertion.
  void TearDown() override { hooks.sendFd = -1; }

  ACE_Select_Reactor _reactor{nullptr, nullptr, 1};
  CReactorNotify _notifier;
};

TEST_F(CReactorNotifyTest, OpenRegistersTheReaderAndCloseUndoesEverything) {
  EXPECT_EQ(_notifier.open(&_reactor), 0);
  const ACE_HANDLE reader = _notifier.readerHandle();
  const ACE_HANDLE writer = _notifier.writerHandle();
  EXPECT_EQ(_reactor.find_handler(reader), &_notifier);
  EXPECT_EQ(addressOf(reader).ss_family, AF_INET6);
  EXPECT_NE(fcntl(writer, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(reader, F_GETFL) & O_NONBLOCK, 0);

  // A notification still queued at close must not stop close from unregistering and closing both
  // sockets.
  _notifier.notify(0);
  _notifier.close();
  EXPECT_TRUE(_notifier.isClosed());
  EXPECT_EQ(_reactor.find_handler(reader), nullptr);
  EXPECT_FALSE(isOpen(reader));
  EXPECT_FALSE(isOpen(writer));

  const Failure failure = failureOf([&] { _notifier.notify(0); });
  EXPECT_TRUE(failure.notifyFull);
  EXPECT_EQ(failure.headline, "Failed to accept reactor notification.");
  EXPECT_EQ(failure.reason, "The reactor does not exist.");
  // A second close is allowed and leaves the reader handle invalid.
  _notifier.close();
  EXPECT_EQ(_notifier.readerHandle(), ACE_INVALID_HANDLE);
}

TEST_F(CReactorNotifyTest, NotifyBeforeOpenIsRefusedAsFull) {
  const Failure failure = failureOf([&] { _notifier.notify(0); });
  EXPECT_TRUE(failure.notifyFull);
  EXPECT_EQ(failure.reason, "The reactor does not exist.");
}

TEST_F(CReactorNotifyTest, ARefusedRegistrationClosesTheSocketsAndThrows) {
  ACE_Select_Reactor tooSmall(2, false, nullptr, nullptr, 1);  // takes handles 0 and 1 only
  // The notifier's sockets get descriptors above 1, so this reactor refuses them; open must then
  // throw and leave both handles invalid.
  const Failure failure = failureOf([&] { _notifier.open(&tooSmall); });
  EXPECT_EQ(failure.headline, "Failed to register a notification pipe.");
  EXPECT_EQ(failure.function, "CReactorNotify::open");
  EXPECT_EQ(_notifier.readerHandle(), ACE_INVALID_HANDLE);
  EXPECT_EQ(_notifier.writerHandle(), ACE_INVALID_HANDLE);
  EXPECT_TRUE(failureOf([&] { _notifier.notify(0); }).notifyFull);
}

TEST_F(CReactorNotifyTest, WithoutIPv6ThePairIsBuiltOverIPv4) {
  // The hook is cleared before the assertion so that a failure cannot leak IPv4-only sockets into
  // later tests.
  hooks.noIPv6 = true;
  const int result = _notifier.open(&_reactor);
  hooks.noIPv6 = false;
  ASSERT_EQ(result, 0);
  EXPECT_EQ(addressOf(_notifier.readerHandle()).ss_family, AF_INET);
  _notifier.notify(0);
  ASSERT_TRUE(waitReadable(_notifier.readerHandle()));
  EXPECT_EQ(_notifier.handle_input(), 0);
  EXPECT_FALSE(somethingQueued(_notifier));
}

TEST_F(CReactorNotifyTest, NotifyFromAnotherThreadEndsAnInfiniteWaitOnTheReadersEvent) {
  ASSERT_EQ(_notifier.open(&_reactor), 0);
  CW32ReactorEventHandleSet table;
  table.registerAt(0, _notifier.readerHandle(), ACE_Event_Handler::READ_MASK);
  // A second object ends the wait should the notification never arrive.
  const qelm::platform::HANDLE watchdog =
      qelm::platform::CreateEventA(nullptr, true, false, nullptr);
  // The reader's event is object 0, so WAIT_OBJECT_0 proves the notification, not the watchdog,
  // ended the wait.
  const qelm::platform::HANDLE objects[] = {table.eventHandleAt(0)->event(), watchdog};

  std::promise<void> woken;
  // The waiting thread's id is taken on the main thread, before it blocks, so the other thread can
  // tell when the wait has begun.
  std::thread other([&, done = woken.get_future(), waiter = testsupport::currentThreadId()] {
    // Notifications sent before the wait began would be found by it without waking anything.
    EXPECT_TRUE(testsupport::waitUntilPolling(waiter, std::chrono::seconds(30)))
        << "the wait never began";
    // Three notifications queue three entries; handle_input takes one and drain the remaining two.
    for (int i = 0; i < 3; ++i) _notifier.notify(0);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
      qelm::platform::SetEvent(watchdog);
    }
  });
  const qelm::platform::DWORD result =
      qelm::platform::WaitForMultipleObjects(2, objects, false, qelm::platform::INFINITE);
  // Lets the other thread finish without setting the watchdog.
  woken.set_value();
  other.join();
  qelm::platform::CloseHandle(watchdog);
  ASSERT_EQ(result, qelm::platform::WAIT_OBJECT_0);

  EXPECT_EQ(_notifier.handle_input(), 0);
  EXPECT_TRUE(somethingQueued(_notifier)) << "one notification per call";
  // Unlike handle_input, drain empties everything still queued in one call.
  EXPECT_FALSE(_notifier.drain());
  EXPECT_FALSE(somethingQueued(_notifier));
  EXPECT_EQ(_notifier.handle_input(), 0) << "nothing queued: nothing read";
}

// The foreign datagram reaches the reader's port before the real notification; handle_input must
// skip it without throwing and still consume the notification.
TEST_F(CReactorNotifyTest, DatagramsFromOtherSocketsNeverReachTheReader) {
  ASSERT_EQ(_notifier.open(&_reactor), 0);
  const sockaddr_storage reader = addressOf(_notifier.readerHandle());
  UdpSocket foreign(reader.ss_family == AF_INET ? Family::kIPv4 : Family::kIPv6);
  // The datagram is 8 bytes like a notification, so only its sender can set it apart.
  foreign.sendTo({1, 1, 1, 1, 1, 1, 1, 1}, portOf(reader));
  _notifier.notify(0);

  ASSERT_TRUE(waitReadable(_notifier.readerHandle()));
  const Failure failure = failureOf([&] { _notifier.handle_input(); });
  EXPECT_EQ(failure.headline, "no exception") << failure.reason;
  EXPECT_FALSE(somethingQueued(_notifier));
}

TEST_F(CReactorNotifyTest, AnythingButAFullZeroIsRefused) {
  ASSERT_EQ(_notifier.open(&_reactor), 0);
  const ACE_HANDLE reader = _notifier.readerHandle();

  // A well-formed 8-byte notification whose value is not zero.
  _notifier.notify(5);
  ASSERT_TRUE(waitReadable(reader));
  Failure failure = failureOf([&] { _notifier.drain(); });
  EXPECT_EQ(failure.headline, "Error reading a reactor notification pipe.");
  EXPECT_EQ(failure.reason, "Specialized data received out of context.");
  EXPECT_EQ(failure.function, "CReactorNotify::handle_input");
  EXPECT_TRUE(somethingQueued(_notifier)) << "drain leaves the value queued";

  // Reports the same fault as drain but removes the offending value.
  failure = failureOf([&] { _notifier.handle_input(); });
  EXPECT_EQ(failure.reason, "Specialized data received out of context.");
  EXPECT_FALSE(somethingQueued(_notifier)) << "handle_input consumes it";

  for (size_t size : {size_t{4}, size_t{12}}) {
    SCOPED_TRACE(size);
    const char bytes[12] = {};
    // Writing raw bytes past notify gives the reader datagrams of 4 and 12 bytes, each rejected
    // for its size and consumed.
    ASSERT_EQ(::send(_notifier.writerHandle(), bytes, size, 0), static_cast<ssize_t>(size));
    ASSERT_TRUE(waitReadable(reader));
    failure = failureOf([&] { _notifier.handle_input(); });
    EXPECT_EQ(failure.headline, "Failed to receive a full reactor notification.");
    EXPECT_EQ(failure.reason, "Invalid amount of data read from the notification pipe.");
    EXPECT_FALSE(somethingQueued(_notifier));
  }

  // With the queue now empty, a direct read reports that nothing is available.
  failure = failureOf([&] { _notifier._readData(); });
  EXPECT_EQ(failure.headline, "Failed to receive reactor notification.");
  EXPECT_EQ(failure.reason, "No data available.");
}

TEST_F(CReactorNotifyTest, SendFailuresAreToldApart) {
  ASSERT_EQ(_notifier.open(&_reactor), 0);
  struct Case {
    const char* name;
    int error;
    ssize_t sent;
    bool notifyFull;
    const char* headline;
    std::string reason;
    int32_t errorCode;
  };
  // EAGAIN means the channel is full and is thrown as CExNotifyFull with code 0; any other errno
  // becomes an ordinary exception carrying that errno and its text; a short count of 4 is thrown
  // with code 0.
  const Case cases[] = {
      {"would block", EAGAIN, 0, true, "Failed to accept reactor notification.",
       "Notification pipe overflow.", 0},
      {"other error", ECONNREFUSED, 0, false, "Cannot write to a reactor notification pipe.",
       qelm::platform::errorText(ECONNREFUSED), ECONNREFUSED},
      {"short send", 0, 4, false, "Failed to notify the target thread's reactor.",
       "Invalid amount of data written to the notification pipe.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.sendError = c.error;
    hooks.sendResult = c.sent;
    // Intercepts only the writer, and only around the single notify call.
    hooks.sendFd = _notifier.writerHandle();
    const Failure failure = failureOf([&] { _notifier.notify(0); });
    hooks.sendFd = -1;
    EXPECT_EQ(failure.notifyFull, c.notifyFull);
    EXPECT_EQ(failure.headline, c.headline);
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_EQ(failure.errorCode, c.errorCode);
  }
  // With the hook off, notify sends normally and returns the 8 bytes written.
  EXPECT_EQ(_notifier.notify(0), 8);
}

}  // namespace
