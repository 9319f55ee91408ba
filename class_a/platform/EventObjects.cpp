#include "platform/EventObjects.h"

#include "platform/WaitMilliseconds.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelm::platform {
namespace {

// The signalled flag is the event's state. The eventfd counter only wakes a poll: it is non-zero
// (rung) exactly while a SetEvent or an injection has signalled the event and nothing has reset
// it. A wait that finds a socket ready signals the event by the flag alone, since every wait on
// that event polls the socket itself; so the per-datagram path costs no eventfd write or read.
struct EventObject {
  bool manualReset = false;
  bool signalled = false;
  bool rung = false;
};

struct Selection {
  WSAEVENT event = INVALID_HANDLE_VALUE;
  int32_t selected = 0;
  int32_t recorded = 0;
  int32_t errorCodes[FD_MAX_EVENTS] = {};
};

struct Registry {
  std::mutex lock;
  std::unordered_map<HANDLE, EventObject> events;     // guarded by lock
  std::unordered_map<SOCKET, Selection> selections;  // guarded by lock
  // Moves whenever an entry of either map comes or goes, or a socket changes its event: a
  // pointer to an entry taken under the same generation is still good. The entries change
  // through calls no reactor sees (any caller's selection, an event closed, a closed socket
  // found by a wait), so only this table can count them.
  uint64_t generation = 0;  // guarded by lock

  EventObject* findEvent(HANDLE handle) {
    auto it = events.find(handle);
    return it == events.end() ? nullptr : &it->second;
  }

  // Both keep rung equal to "the counter is non-zero"; an eventfd write of 1 or a read of a
  // non-blocking eventfd does not fail while the descriptor is open.
  static void ring(HANDLE handle, EventObject& event) {
    if (event.rung) return;
    const uint64_t one = 1;
    event.rung = write(handle, &one, sizeof one) == sizeof one;
  }
  static void drain(HANDLE handle, EventObject& event) {
    if (event.rung) event.rung = !emptyCounter(handle);
  }
  // Whether the read emptied the counter. Out of line: the waits of every datagram reset events
  // that nothing rang, and the read is kept off their path.
  [[gnu::noinline]] static bool emptyCounter(HANDLE handle) {
    uint64_t count = 0;
    return read(handle, &count, sizeof count) == sizeof count;
  }

  void signal(HANDLE handle, EventObject& event) {
    event.signalled = true;
    ring(handle, event);
  }
  void reset(HANDLE handle, EventObject& event) {
    event.signalled = false;
    drain(handle, event);
  }
};

// Leaked on purpose: threads may still wait while static objects are destroyed at exit.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// The check that WSAEventSelect makes once per association: sockets only, and non-blocking as
// Winsock leaves a selected socket.
bool makeNonBlockingSocket(SOCKET socket) {
  struct stat status;
  if (fstat(socket, &status) != 0) return false;
  if (!S_ISSOCK(status.st_mode)) {
    errno = ENOTSOCK;
    return false;
  }
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_NONBLOCK) != 0) return true;
  return fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Out of line: WSAEnumNetworkEvents asks it only for a socket that has no selection, a rare branch
// kept off the per-datagram path.
[[gnu::noinline]] bool isSocket(SOCKET socket) {
  struct stat status;
  if (fstat(socket, &status) != 0) return false;
  if (S_ISSOCK(status.st_mode)) return true;
  errno = ENOTSOCK;
  return false;
}

short pollEventsFor(int32_t networkEvents) {
  short events = 0;
  if ((networkEvents & (FD_READ | FD_ACCEPT)) != 0) events |= POLLIN;
  if ((networkEvents & FD_OOB) != 0) events |= POLLPRI;
  if ((networkEvents & (FD_WRITE | FD_CONNECT)) != 0) events |= POLLOUT;
  if ((networkEvents & FD_CLOSE) != 0) events |= POLLRDHUP;
  return events;
}

// A pending socket error (POLLERR) counts as readable and writable and carries no error code:
// it stays pending for the next receive or send to report, as Winsock reports an ICMP
// unreachable through recvfrom. Quality-of-service and address or routing changes have no
// counterpart in poll; they are recorded only through injectNetworkEvents.
int32_t networkEventsFrom(short revents) {
  int32_t networkEvents = 0;
  if ((revents & (POLLIN | POLLERR)) != 0) networkEvents |= FD_READ | FD_ACCEPT;
  if ((revents & POLLPRI) != 0) networkEvents |= FD_OOB;
  if ((revents & (POLLOUT | POLLERR)) != 0) networkEvents |= FD_WRITE | FD_CONNECT;
  if ((revents & (POLLRDHUP | POLLHUP)) != 0) networkEvents |= FD_CLOSE;
  return networkEvents;
}

enum class Watch { event, socket, other };

struct Watched {
  Watch kind;
  DWORD index;                     // position in the caller's array
  SOCKET socket;                   // for Watch::socket
  Selection* selection = nullptr;  // for Watch::socket; null when it is selected no more
};

// A generation the registry never reaches: the poll set must be built anew.
constexpr uint64_t kStalePollSet = UINT64_MAX;

// One wait's poll set, kept per thread so that a wait allocates nothing once warmed up. It is
// built for the handles of a wait and serves the next wait on the same handles while the
// registry's generation stays: only what each socket is polled for is worked out again.
struct PollSet {
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  std::vector<SOCKET> muted;  // sockets whose readiness recorded nothing new in this wait
  std::bitset<MAXIMUM_WAIT_OBJECTS> readable;
  std::vector<HANDLE> handles;        // the wait's handles it was built for
  std::vector<EventObject*> eventOf;  // by position in handles; null for no event object
  uint64_t generation = kStalePollSet;  // the registry's when the set was built

  bool isMuted(SOCKET socket) const {
    for (SOCKET s : muted) {
      if (s == socket) return true;
    }
    return false;
  }

  void add(int fd, short events, Watched what) {
    fds.push_back(pollfd{fd, events, 0});
    watched.push_back(what);
  }
};

// Under the registry lock: points the set's entries at the registry's records again; an event
// that is gone, or a socket no longer selected onto the event it was watched for, gets null.
// That serves the rest of this wait only: sockets may have been selected onto a waited event
// meanwhile, and a null entry must not be polled again, so the next build starts anew.
void resolve(Registry& table, PollSet& set) {
  for (size_t i = 0; i < set.handles.size(); ++i) set.eventOf[i] = table.findEvent(set.handles[i]);
  for (Watched& what : set.watched) {
    if (what.kind != Watch::socket) continue;
    auto it = table.selections.find(what.socket);
    const bool same = it != table.selections.end() && it->second.event == set.handles[what.index];
    what.selection = same ? &it->second : nullptr;
  }
  set.generation = kStalePollSet;
}

// Under the registry lock: the set's descriptors and records made anew for `handles`. Out of
// line: the waits of every datagram find the set as it was, and the rebuild is kept off their path.
[[gnu::noinline]] void rebuildPollSet(Registry& table, DWORD count, const HANDLE* handles,
                                      PollSet& set) {
  set.fds.clear();
  set.watched.clear();
  set.handles.assign(handles, handles + count);
  set.eventOf.assign(count, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    const HANDLE handle = handles[i];
    EventObject* event = table.findEvent(handle);
    set.eventOf[i] = event;
    set.add(handle, POLLIN,
            Watched{event == nullptr ? Watch::other : Watch::event, i, INVALID_SOCKET});
    if (event == nullptr) continue;
    for (auto& [socket, selection] : table.selections) {
      if (selection.event == handle) {
        set.add(socket, 0, Watched{Watch::socket, i, socket, &selection});
      }
    }
  }
  set.generation = table.generation;
}

// Under the registry lock: the descriptors of every handle and of the sockets associated with
// the waited events, asking each socket only for the events not recorded yet (a recorded event
// that stays ready must not end every poll at once); a socket with nothing to ask for, or muted,
// is left out of the poll (a negative descriptor). Returns whether an event is signalled.
bool buildPollSet(Registry& table, DWORD count, const HANDLE* handles, PollSet& set) {
  const bool same = set.generation == table.generation && set.handles.size() == count &&
                    std::equal(handles, handles + count, set.handles.begin());
  if (!same) rebuildPollSet(table, count, handles, set);
  bool signalled = false;
  for (size_t k = 0; k < set.watched.size(); ++k) {
    const Watched& what = set.watched[k];
    if (what.kind == Watch::event) {
      signalled = signalled || set.eventOf[what.index]->signalled;
      continue;
    }
    if (what.kind != Watch::socket) continue;
    const short events = pollEventsFor(what.selection->selected & ~what.selection->recorded);
    const bool asked = events != 0 && !set.isMuted(what.socket);
    set.fds[k].fd = asked ? what.socket : -1;
    set.fds[k].events = events;
  }
  return signalled;
}

// Under the registry lock, after a poll: records what the sockets report and signals their
// events, then picks the lowest signalled index. Returns the wait result, WAIT_FAILED with errno
// EBADF for a handle that is no open descriptor, or WAIT_TIMEOUT when nothing is signalled.
DWORD collect(Registry& table, DWORD count, const HANDLE* handles, PollSet& set) {
  // Another thread may have added or removed entries while the poll ran.
  if (set.generation != table.generation) resolve(table, set);
  set.readable.reset();
  for (size_t k = 0; k < set.fds.size(); ++k) {
    const short revents = set.fds[k].revents;
    if (revents == 0) continue;
    const Watched& what = set.watched[k];
    if (what.kind != Watch::socket) {
      if ((revents & POLLNVAL) != 0) {
        errno = EBADF;
        return WAIT_FAILED;
      }
      set.readable.set(what.index);
      continue;
    }
    Selection* selection = what.selection;
    if (selection == nullptr) continue;
    if ((revents & POLLNVAL) != 0) {
      table.selections.erase(what.socket);
      ++table.generation;
      resolve(table, set);
      continue;
    }
    const int32_t fresh = networkEventsFrom(revents) & selection->selected & ~selection->recorded;
    if (fresh == 0) {
      // POLLERR and POLLHUP come whether asked for or not; without this the wait would spin.
      set.muted.push_back(what.socket);
      continue;
    }
    selection->recorded |= fresh;
    if (EventObject* event = set.eventOf[what.index]) event->signalled = true;
  }
  for (DWORD i = 0; i < count; ++i) {
    EventObject* event = set.eventOf[i];
    if (event == nullptr) {
      if (set.readable.test(i)) return WAIT_OBJECT_0 + i;
      continue;
    }
    if (!event->signalled) continue;
    if (!event->manualReset) table.reset(handles[i], *event);
    return WAIT_OBJECT_0 + i;
  }
  return WAIT_TIMEOUT;
}

// A poll's time-out for what is left until `deadline`. Out of line: only a poll that ended
// without a result needs it, and the wait itself stays as lean as the per-datagram path wants.
[[gnu::noinline]] int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(millisecondsRoundedUp(0, left.count(), INT_MAX));
}

}  // namespace

HANDLE CreateEventA(const void* attributes, bool manualReset, bool initialState, const char* name) {
  if (name != nullptr) {
    errno = ENOTSUP;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (handle < 0) return INVALID_HANDLE_VALUE;
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  table.events[handle] = EventObject{manualReset, initialState, initialState};
  // The number may have belonged to a socket closed without cancelling its association.
  table.selections.erase(handle);
  ++table.generation;
  return handle;
}

namespace {

// Applies `change` to the event under the registry's lock; EBADF when `event` is no event.
bool changeEvent(HANDLE event, void (Registry::*change)(HANDLE, EventObject&)) {
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  EventObject* object = table.findEvent(event);
  if (object == nullptr) {
    errno = EBADF;
    return false;
  }
  (table.*change)(event, *object);
  return true;
}

}  // namespace

bool SetEvent(HANDLE event) { return changeEvent(event, &Registry::signal); }

bool ResetEvent(HANDLE event) { return changeEvent(event, &Registry::reset); }

bool CloseHandle(HANDLE event) {
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.events.erase(event) == 0) {
    errno = EBADF;
    return false;
  }
  // A socket left pointing at the number would signal whatever reuses it next.
  for (auto it = table.selections.begin(); it != table.selections.end();) {
    it = it->second.event == event ? table.selections.erase(it) : std::next(it);
  }
  ++table.generation;
  return close(event) == 0;
}

int WSAEventSelect(SOCKET socket, WSAEVENT event, int32_t networkEvents) {
  const int32_t wanted = networkEvents & FD_ALL_EVENTS;
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  if (wanted != 0 && table.findEvent(event) == nullptr) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  // A socket that already has an association was checked and made non-blocking then, so
  // selecting it anew makes no system call.
  auto it = table.selections.find(socket);
  if (it == table.selections.end() && !makeNonBlockingSocket(socket)) return SOCKET_ERROR;
  ++table.generation;
  if (wanted == 0) {
    if (it != table.selections.end()) table.selections.erase(it);
    return 0;
  }
  Selection& selection = it != table.selections.end() ? it->second : table.selections[socket];
  selection = Selection{event, wanted, 0, {}};
  return 0;
}

int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* networkEvents) {
  if (networkEvents == nullptr) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  EventObject* object = nullptr;
  if (event != WSA_INVALID_EVENT) {
    object = table.findEvent(event);
    if (object == nullptr) {
      errno = EINVAL;
      return SOCKET_ERROR;
    }
  }
  *networkEvents = WSANETWORKEVENTS{};
  auto it = table.selections.find(socket);
  if (it != table.selections.end()) {
    Selection& selection = it->second;
    networkEvents->lNetworkEvents = selection.recorded;
    for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) {
      networkEvents->iErrorCode[bit] = selection.errorCodes[bit];
      selection.errorCodes[bit] = 0;
    }
    selection.recorded = 0;
  } else if (!isSocket(socket)) {
    return SOCKET_ERROR;
  }
  if (object != nullptr) table.reset(event, *object);
  return 0;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, false);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, bool waitAll,
                               DWORD milliseconds, bool alertable) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || waitAll) {
    errno = EINVAL;
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (handles[i] < 0) {
      errno = EBADF;
      return WAIT_FAILED;
    }
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  thread_local PollSet set;
  set.muted.clear();
  Registry& table = registry();
  // The first poll takes the whole time; a poll that ended without a result waits for what is
  // left of it.
  for (bool first = true;; first = false) {
    bool signalled = false;
    {
      std::lock_guard<std::mutex> guard(table.lock);
      signalled = buildPollSet(table, count, handles, set);
    }
    // Even with an event signalled the sockets are polled once, so that a ready socket at a
    // lower index wins as it would have signalled its event first on Windows.
    int timeout = -1;
    if (signalled) {
      timeout = 0;
    } else if (first && milliseconds <= static_cast<DWORD>(INT_MAX)) {
      timeout = static_cast<int>(milliseconds);
    } else if (milliseconds != INFINITE) {
      timeout = pollTimeoutUntil(deadline);
    }
    const int ready = poll(set.fds.data(), set.fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return WAIT_FAILED;
    if (ready > 0 || (ready == 0 && signalled)) {
      std::lock_guard<std::mutex> guard(table.lock);
      const DWORD result = collect(table, count, handles, set);
      if (result != WAIT_TIMEOUT) return result;
    }
    if (milliseconds != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

int injectNetworkEvents(SOCKET socket, const WSANETWORKEVENTS& events) {
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.selections.find(socket);
  if (it == table.selections.end()) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  Selection& selection = it->second;
  const int32_t recorded = events.lNetworkEvents & selection.selected;
  if (recorded == 0) return 0;
  for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) {
    if ((recorded & (1 << bit)) != 0) selection.errorCodes[bit] = events.iErrorCode[bit];
  }
  selection.recorded |= recorded;
  if (EventObject* event = table.findEvent(selection.event)) table.signal(selection.event, *event);
  return 0;
}

bool networkEventSelection(SOCKET socket, WSAEVENT* event, int32_t* networkEvents) {
  Registry& table = registry();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.selections.find(socket);
  if (it == table.selections.end()) return false;
  if (event != nullptr) *event = it->second.event;
  if (networkEvents != nullptr) *networkEvents = it->second.selected;
  return true;
}

}  // namespace qelm::platform
