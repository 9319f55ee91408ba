#include "platform/EventObjects.h"

#include <gtest/gtest.h>

#include "testsupport/WaitingThread.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qelm::platform {
namespace {

// Longer than any scheduler delay: only a fault lets a wait or a watchdog run this long.
constexpr std::chrono::milliseconds kLongWait(30000);

// An event object closed with the test.
struct Event {
  HANDLE handle;
  explicit Event(bool manualReset, bool initialState = false)
      : handle(CreateEventA(nullptr, manualReset, initialState, nullptr)) {}
  ~Event() { CloseHandle(handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
};

// A blocking UDP socket bound to 127.0.0.1 on a free port.
struct UdpSocket {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};

  UdpSocket() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  }
  ~UdpSocket() {
    if (fd >= 0) close(fd);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  void sendTo(const UdpSocket& peer) const {
    ASSERT_EQ(sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&peer.address), sizeof peer.address), 1);
  }
  bool readable(int milliseconds) const {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, milliseconds) == 1;
  }
};

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

WSANETWORKEVENTS enumerate(SOCKET socket, WSAEVENT event) {
  WSANETWORKEVENTS events{};
  EXPECT_EQ(WSAEnumNetworkEvents(socket, event, &events), 0);
  return events;
}

TEST(EventObjects, WaitReturnsLowestSignalledIndexAndResetsOnlyThatOne) {
  Event first(false), second(false), third(false);
  Pipe readable;
  ASSERT_EQ(::write(readable.write, "x", 1), 1);
  const HANDLE handles[] = {first.handle, second.handle, third.handle, readable.read};

  ASSERT_TRUE(SetEvent(third.handle));
  ASSERT_TRUE(SetEvent(second.handle));
  EXPECT_EQ(WaitForMultipleObjects(4, handles, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(4, handles, false, 0), WAIT_OBJECT_0 + 2);
  // Any other descriptor counts as signalled while it is readable, and stays so.
  EXPECT_EQ(WaitForMultipleObjects(4, handles, false, 0), WAIT_OBJECT_0 + 3);
  EXPECT_EQ(WaitForMultipleObjectsEx(4, handles, false, 0, true), WAIT_OBJECT_0 + 3);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, false, 0), WAIT_TIMEOUT);
}

TEST(EventObjects, ManualResetStaysSignalledAutoResetEndsOneWait) {
  struct Case {
    const char* name;
    bool manualReset;
    DWORD secondWait;
  };
  const Case cases[] = {
      {"manual reset", true, WAIT_OBJECT_0},
      {"auto reset", false, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event event(c.manualReset, true);
    ASSERT_NE(event.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), c.secondWait);
    ASSERT_TRUE(ResetEvent(event.handle));
    EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 10), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event.handle));
    ASSERT_TRUE(SetEvent(event.handle));
    EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), c.secondWait);
  }
}

TEST(EventObjects, WaitRefusesBadArgumentsAndAcceptsSixtyFourObjects) {
  std::vector<HANDLE> events;
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) events.push_back(CreateEventA(nullptr, true, false, nullptr));
  const HANDLE closed = CreateEventA(nullptr, true, true, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  const HANDLE invalid[] = {events[0], INVALID_HANDLE_VALUE};
  const HANDLE gone[] = {events[0], closed};

  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    bool waitAll;
    int error;
  };
  const Case cases[] = {
      {"no object", 0, events.data(), false, EINVAL},
      {"65 objects", MAXIMUM_WAIT_OBJECTS + 1, events.data(), false, EINVAL},
      {"null array", 1, nullptr, false, EINVAL},
      {"wait for all", 2, events.data(), true, EINVAL},
      {"invalid handle", 2, invalid, false, EBADF},
      {"closed event", 2, gone, false, EBADF},
  };
  ASSERT_TRUE(SetEvent(events[0]));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
    EXPECT_EQ(errno, c.error);
  }

  ASSERT_TRUE(ResetEvent(events[0]));
  ASSERT_TRUE(SetEvent(events[MAXIMUM_WAIT_OBJECTS - 1]));
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events.data(), false, 0),
            WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
  for (HANDLE event : events) EXPECT_TRUE(CloseHandle(event));
}

TEST(EventObjects, CallsOnWhatIsNoEventFail) {
  Pipe pipe;
  const int names[] = {INVALID_HANDLE_VALUE, pipe.read};
  for (int handle : names) {
    SCOPED_TRACE(handle);
    errno = 0;
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(ResetEvent(handle));
    EXPECT_FALSE(CloseHandle(handle));
  }
  EXPECT_EQ(fcntl(pipe.read, F_GETFD), FD_CLOEXEC) << "CloseHandle must leave other descriptors open";

  errno = 0;
  EXPECT_EQ(CreateEventA(nullptr, true, false, "shared"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(errno, ENOTSUP);
}

TEST(EventObjects, SetEventFromAnotherThreadEndsInfiniteWait) {
  Event event(false);
  Pipe watchdog;  // ends the wait by another road should the event never wake it
  const HANDLE handles[] = {event.handle, watchdog.read};
  std::promise<void> done;
  std::thread other([&, finished = done.get_future(), waiter = testsupport::currentThreadId()] {
    // Signalled before the wait began, the event would end it without waking anything.
    EXPECT_TRUE(testsupport::waitUntilPolling(waiter, kLongWait)) << "the wait never began";
    SetEvent(event.handle);
    if (finished.wait_for(kLongWait) == std::future_status::timeout) {
      EXPECT_EQ(::write(watchdog.write, "x", 1), 1);
    }
  });
  EXPECT_EQ(WaitForMultipleObjects(2, handles, false, INFINITE), WAIT_OBJECT_0);
  done.set_value();
  other.join();
  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_TIMEOUT) << "auto reset";
}

TEST(EventObjects, InjectedNetworkEventsKeepTheirErrorCodesUntilEnumerated) {
  UdpSocket socket;
  Event event(true);
  ASSERT_EQ(WSAEventSelect(socket.fd, event.handle, FD_READ | FD_OOB | FD_CLOSE), 0);

  WSANETWORKEVENTS injected{};
  injected.lNetworkEvents = FD_READ | FD_CLOSE | FD_WRITE;
  injected.iErrorCode[FD_READ_BIT] = ECONNRESET;
  injected.iErrorCode[FD_CLOSE_BIT] = 0;
  injected.iErrorCode[FD_WRITE_BIT] = ENETDOWN;
  ASSERT_EQ(injectNetworkEvents(socket.fd, injected), 0);

  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_OBJECT_0);
  // Resetting the event leaves the record alone, and the record alone signals nothing.
  ASSERT_TRUE(ResetEvent(event.handle));
  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 10), WAIT_TIMEOUT);

  ASSERT_EQ(injectNetworkEvents(socket.fd, injected), 0);
  const WSANETWORKEVENTS recorded = enumerate(socket.fd, event.handle);
  EXPECT_EQ(recorded.lNetworkEvents, FD_READ | FD_CLOSE) << "FD_WRITE is not selected";
  EXPECT_EQ(recorded.iErrorCode[FD_READ_BIT], ECONNRESET);
  EXPECT_EQ(recorded.iErrorCode[FD_CLOSE_BIT], 0);
  EXPECT_EQ(recorded.iErrorCode[FD_WRITE_BIT], 0);
  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_TIMEOUT) << "enumeration resets";
  const WSANETWORKEVENTS again = enumerate(socket.fd, WSA_INVALID_EVENT);
  EXPECT_EQ(again.lNetworkEvents, 0);
  EXPECT_EQ(again.iErrorCode[FD_READ_BIT], 0);

  UdpSocket unselected;
  errno = 0;
  EXPECT_EQ(injectNetworkEvents(unselected.fd, injected), SOCKET_ERROR);
  EXPECT_EQ(errno, EINVAL);
}

TEST(EventObjects, WSAEventSelectMakesNonBlockingReplacesAndClearsTheRecord) {
  UdpSocket socket;
  Event first(true), second(true);
  ASSERT_EQ(fcntl(socket.fd, F_GETFL) & O_NONBLOCK, 0);

  ASSERT_EQ(WSAEventSelect(socket.fd, first.handle, FD_READ), 0);
  EXPECT_NE(fcntl(socket.fd, F_GETFL) & O_NONBLOCK, 0);
  WSANETWORKEVENTS injected{};
  injected.lNetworkEvents = FD_READ;
  ASSERT_EQ(injectNetworkEvents(socket.fd, injected), 0);

  ASSERT_EQ(WSAEventSelect(socket.fd, second.handle, FD_READ | FD_WRITE), 0);
  WSAEVENT event = INVALID_HANDLE_VALUE;
  int32_t selected = 0;
  ASSERT_TRUE(networkEventSelection(socket.fd, &event, &selected));
  EXPECT_EQ(event, second.handle);
  EXPECT_EQ(selected, FD_READ | FD_WRITE);
  EXPECT_EQ(enumerate(socket.fd, WSA_INVALID_EVENT).lNetworkEvents, 0);

  struct Case {
    const char* name;
    SOCKET socket;
    WSAEVENT event;
    int error;
  };
  Pipe pipe;
  const Case refused[] = {
      {"descriptor that is no socket", pipe.read, first.handle, ENOTSOCK},
      {"invalid descriptor", INVALID_SOCKET, first.handle, EBADF},
      {"handle that is no event", socket.fd, pipe.read, EINVAL},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(WSAEventSelect(c.socket, c.event, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(errno, c.error);
  }
  errno = 0;
  EXPECT_EQ(WSAEventSelect(pipe.read, first.handle, 0), SOCKET_ERROR) << "the check that tells sockets apart";
  EXPECT_EQ(errno, ENOTSOCK);
  ASSERT_TRUE(networkEventSelection(socket.fd, &event, &selected));
  EXPECT_EQ(event, second.handle) << "a refused call changes nothing";

  ASSERT_EQ(WSAEventSelect(socket.fd, INVALID_HANDLE_VALUE, 0), 0);
  EXPECT_FALSE(networkEventSelection(socket.fd, &event, &selected));
  EXPECT_NE(fcntl(socket.fd, F_GETFL) & O_NONBLOCK, 0) << "cancelling keeps the socket non-blocking";

  ASSERT_EQ(WSAEventSelect(socket.fd, first.handle, FD_READ), 0);
  ASSERT_TRUE(CloseHandle(first.handle));
  EXPECT_FALSE(networkEventSelection(socket.fd, &event, &selected)) << "closing the event drops the association";
}

TEST(EventObjects, ClosedSocketDropsItsAssociationWithoutFailingTheWait) {
  Event socketEvent(true), other(true);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(WSAEventSelect(fd, socketEvent.handle, FD_READ | FD_OOB | FD_CLOSE), 0);
  ASSERT_EQ(close(fd), 0);

  ASSERT_TRUE(SetEvent(other.handle));
  const HANDLE handles[] = {socketEvent.handle, other.handle};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(networkEventSelection(fd, nullptr, nullptr));
  // The same handles again: the wait must not look for the dropped association.
  ASSERT_TRUE(ResetEvent(other.handle));
  EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 10), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(1, handles, false, 10), WAIT_TIMEOUT);
}

TEST(EventObjects, SocketSelectedDuringAWaitIsWatchedByTheNextWaitOnTheSameHandles) {
  UdpSocket receiver, sender;
  Event event(true), other(true);
  const HANDLE handles[] = {event.handle, other.handle};
  // Declared before the promise, so that a failed assertion breaks the promise first and the
  // thread ends instead of holding the test in this future's destructor.
  std::future<std::pair<DWORD, DWORD>> waits;
  std::promise<pid_t> waiter;
  std::promise<void> sent;
  // Both waits on one thread: its poll set was made for the first and could serve the second.
  waits = std::async(std::launch::async, [&, go = sent.get_future()] {
    waiter.set_value(testsupport::currentThreadId());
    const DWORD first = WaitForMultipleObjects(2, handles, false, kLongWait.count());
    ResetEvent(other.handle);
    go.wait();
    const DWORD second = WaitForMultipleObjects(2, handles, false, 2000);
    return std::make_pair(first, second);
  });
  // While the first wait polls: the socket joins the waited event, then the other event ends it.
  ASSERT_TRUE(testsupport::waitUntilPolling(waiter.get_future().get(), kLongWait));
  ASSERT_EQ(WSAEventSelect(receiver.fd, event.handle, FD_READ | FD_OOB | FD_CLOSE), 0);
  ASSERT_TRUE(SetEvent(other.handle));
  sender.sendTo(receiver);
  ASSERT_TRUE(receiver.readable(2000));
  sent.set_value();
  const auto [first, second] = waits.get();
  EXPECT_EQ(first, WAIT_OBJECT_0 + 1);
  EXPECT_EQ(second, WAIT_OBJECT_0) << "the datagram on the newly selected socket was not seen";
}

// The poll set made for one wait serves the next wait on the same handles unless what is
// selected onto them changed: every kind of change between two such waits is seen by the second.
TEST(EventObjects, ChangesBetweenTwoWaitsOnTheSameHandlesAreSeenByTheSecond) {
  struct Sockets {
    Event first{true};
    Event second{true};
    UdpSocket a, b, sender;
    std::unique_ptr<UdpSocket> reused;  // made by a change, on the number of a closed socket
  };
  constexpr int32_t kRead = FD_READ | FD_OOB | FD_CLOSE;
  struct Case {
    const char* name;
    std::function<void(Sockets&)> before;  // selections of the first wait
    std::function<void(Sockets&)> change;  // between the waits
    std::function<const UdpSocket&(Sockets&)> target;  // gets a datagram before the second wait
    DWORD expected;                        // the second wait's result
  };
  const Case cases[] = {
      {"a socket selected onto a waited event", [](Sockets&) {},
       [](Sockets& s) { ASSERT_EQ(WSAEventSelect(s.a.fd, s.second.handle, kRead), 0); },
       [](Sockets& s) -> const UdpSocket& { return s.a; }, WAIT_OBJECT_0 + 1},
      {"a selection cancelled",
       [](Sockets& s) { ASSERT_EQ(WSAEventSelect(s.a.fd, s.first.handle, kRead), 0); },
       [](Sockets& s) { ASSERT_EQ(WSAEventSelect(s.a.fd, WSA_INVALID_EVENT, 0), 0); },
       [](Sockets& s) -> const UdpSocket& { return s.a; }, WAIT_TIMEOUT},
      {"a socket moved onto the other waited event",
       [](Sockets& s) { ASSERT_EQ(WSAEventSelect(s.a.fd, s.second.handle, kRead), 0); },
       [](Sockets& s) { ASSERT_EQ(WSAEventSelect(s.a.fd, s.first.handle, kRead), 0); },
       [](Sockets& s) -> const UdpSocket& { return s.a; }, WAIT_OBJECT_0},
      {"a socket closed while selected",
       [](Sockets& s) {
         ASSERT_EQ(WSAEventSelect(s.a.fd, s.first.handle, kRead), 0);
         ASSERT_EQ(WSAEventSelect(s.b.fd, s.second.handle, kRead), 0);
       },
       [](Sockets& s) {
         ASSERT_EQ(close(s.a.fd), 0);
         s.a.fd = -1;
       },
       [](Sockets& s) -> const UdpSocket& { return s.b; }, WAIT_OBJECT_0 + 1},
      {"a closed socket's number selected onto the other event",
       [](Sockets& s) { ASSERT_EQ(WSAEventSelect(s.a.fd, s.first.handle, kRead), 0); },
       [](Sockets& s) {
         const int number = s.a.fd;
         ASSERT_EQ(close(s.a.fd), 0);
         s.a.fd = -1;
         s.reused = std::make_unique<UdpSocket>();  // the lowest free number: the one closed
         ASSERT_EQ(s.reused->fd, number);
         ASSERT_EQ(WSAEventSelect(s.reused->fd, s.second.handle, kRead), 0);
       },
       [](Sockets& s) -> const UdpSocket& { return *s.reused; }, WAIT_OBJECT_0 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sockets s;
    const HANDLE handles[] = {s.first.handle, s.second.handle};
    c.before(s);
    ASSERT_EQ(WaitForMultipleObjects(2, handles, false, 0), WAIT_TIMEOUT);
    c.change(s);
    if (::testing::Test::HasFatalFailure()) return;
    const UdpSocket& target = c.target(s);
    s.sender.sendTo(target);
    // Queued before the wait looks, so a wait that does not block sees it.
    ASSERT_TRUE(target.readable(static_cast<int>(kLongWait.count())));
    EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 0), c.expected);
    // And nothing else: the event that took the datagram once reset, no other is signalled.
    if (c.expected != WAIT_TIMEOUT) ResetEvent(handles[c.expected - WAIT_OBJECT_0]);
    WSANETWORKEVENTS ignored{};
    WSAEnumNetworkEvents(target.fd, WSA_INVALID_EVENT, &ignored);
    char datagram[16];
    ASSERT_EQ(recv(target.fd, datagram, sizeof datagram, 0), 1);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 0), WAIT_TIMEOUT);
  }
}

// A poll set points at the selections of the sockets it watches. A wait that finds a selected
// socket closed drops its selection; a poll set that another thread made before must not serve
// that thread afterwards, least of all once a socket that nobody selected has the closed one's
// number and a datagram queued: its readiness would signal the closed socket's event.
TEST(EventObjects, SocketDroppedByOneThreadsWaitIsForgottenByAnotherThreadsWait) {
  constexpr int32_t kRead = FD_READ | FD_OOB | FD_CLOSE;
  struct Case {
    const char* name;
    bool pollingAcrossTheDrop;  // else the other thread's set is left from its previous wait
  };
  const Case cases[] = {
      {"the next wait on the same handles", false},
      {"a wait polling while the socket is dropped", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event socketEvent(true), other(true);
    UdpSocket sender;
    UdpSocket selected;
    std::unique_ptr<UdpSocket> reused;
    ASSERT_EQ(WSAEventSelect(selected.fd, socketEvent.handle, kRead), 0);
    const HANDLE handles[] = {socketEvent.handle, other.handle};
    // Declared before the promises, so that a failed assertion breaks them first and the thread
    // ends instead of holding the test in this future's destructor.
    std::future<DWORD> waited;
    std::promise<pid_t> built;
    std::promise<void> dropped;
    waited = std::async(std::launch::async, [&, go = dropped.get_future()] {
      if (!c.pollingAcrossTheDrop) {
        EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 0), WAIT_TIMEOUT);
      }
      built.set_value(testsupport::currentThreadId());
      if (!c.pollingAcrossTheDrop) go.wait();
      return WaitForMultipleObjects(2, handles, false, kLongWait.count());
    });
    const pid_t waiter = built.get_future().get();
    if (c.pollingAcrossTheDrop) {
      ASSERT_TRUE(testsupport::waitUntilPolling(waiter, kLongWait));
    }

    const int number = selected.fd;
    ASSERT_EQ(close(selected.fd), 0);
    selected.fd = -1;
    // This thread's wait is the one that finds the socket closed and drops its selection.
    ASSERT_EQ(WaitForMultipleObjects(2, handles, false, 0), WAIT_TIMEOUT);
    ASSERT_FALSE(networkEventSelection(number, nullptr, nullptr));
    reused = std::make_unique<UdpSocket>();  // the lowest free number: the one closed
    ASSERT_EQ(reused->fd, number);
    sender.sendTo(*reused);
    ASSERT_TRUE(reused->readable(static_cast<int>(kLongWait.count())));
    ASSERT_TRUE(SetEvent(other.handle));
    dropped.set_value();

    EXPECT_EQ(waited.get(), WAIT_OBJECT_0 + 1) << "a socket nobody selected signalled the event";
    EXPECT_EQ(WaitForMultipleObjects(1, &socketEvent.handle, false, 0), WAIT_TIMEOUT);
  }
}

TEST(EventObjects, UdpDatagramSignalsReadThroughWaitAndEnumeration) {
  UdpSocket receiver, sender;
  Event event(true), other(true);
  const HANDLE handles[] = {event.handle, other.handle};
  ASSERT_EQ(WSAEventSelect(receiver.fd, event.handle, FD_READ | FD_OOB | FD_CLOSE), 0);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 0), WAIT_TIMEOUT);

  sender.sendTo(receiver);
  ASSERT_TRUE(receiver.readable(2000));
  // The datagram came before this SetEvent, so its event at the lower index wins.
  ASSERT_TRUE(SetEvent(other.handle));
  EXPECT_EQ(WaitForMultipleObjects(2, handles, false, 2000), WAIT_OBJECT_0);
  WSANETWORKEVENTS recorded = enumerate(receiver.fd, event.handle);
  EXPECT_EQ(recorded.lNetworkEvents, FD_READ);
  EXPECT_EQ(recorded.iErrorCode[FD_READ_BIT], 0);

  // Still queued: the next wait records it again, with or without a fresh selection.
  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(enumerate(receiver.fd, event.handle).lNetworkEvents, FD_READ);
  ASSERT_EQ(WSAEventSelect(receiver.fd, event.handle, FD_READ | FD_OOB | FD_CLOSE), 0);
  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(enumerate(receiver.fd, event.handle).lNetworkEvents, FD_READ);

  char byte = 0;
  ASSERT_EQ(recv(receiver.fd, &byte, 1, 0), 1);
  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 20), WAIT_TIMEOUT);
  EXPECT_EQ(enumerate(receiver.fd, event.handle).lNetworkEvents, 0);
  errno = 0;
  EXPECT_EQ(recv(receiver.fd, &byte, 1, 0), -1);
  EXPECT_EQ(errno, EAGAIN) << "a selected socket never blocks";
}

TEST(EventObjects, PendingSocketErrorSignalsReadAndIsLeftForTheReceive) {
  UdpSocket client;
  sockaddr_in nobody{};
  {
    UdpSocket closed;  // a loopback port that nothing listens on once this closes
    nobody = closed.address;
  }
  ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody), 0);
  Event event(true);
  ASSERT_EQ(WSAEventSelect(client.fd, event.handle, FD_READ | FD_OOB | FD_CLOSE), 0);
  ASSERT_EQ(send(client.fd, "x", 1, 0), 1);

  EXPECT_EQ(WaitForMultipleObjects(1, &event.handle, false, 2000), WAIT_OBJECT_0);
  const WSANETWORKEVENTS recorded = enumerate(client.fd, event.handle);
  EXPECT_EQ(recorded.lNetworkEvents, FD_READ);
  char byte = 0;
  errno = 0;
  EXPECT_EQ(recv(client.fd, &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
}  // namespace qelm::platform
