// Blocks the reactor's loop until a registered handle has an event, a timer falls due or the
// caller's limit passes: one blocking wait on the event objects of the wait set, then zero-time
// polls for the objects after the one that ended it. Keeps the objects of one wait for the next
// while the handle-set manager counts no change to what is waited on, and holds no lock while
// waiting (the wait set's lock only while its objects are made or checked, the timer queue's
// while it is read). Another thread ends a wait through the reactor's wake-up channel.
#pragma once

#include "ace_ext/CReactorHandleSet.h"
#include "ace_ext/CReactorHandleSetMgr.h"
#include "ace_ext/CW32ReactorEventHandleSet.h"
#include "platform/EventObjects.h"
#include "platform/WaitMilliseconds.h"
#include "standard/CGuard.h"
#include "standard/CMutex.h"

#include <ace/OS_NS_sys_time.h>
#include <ace/Time_Value.h>
#include <ace/Timer_Queue.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

template <class Registration>
class CW32ReactorWFMOWaitPolicy {
 public:
  using TimerQueuePtr = typename Registration::TimerQueuePointer;

  /// `registration` outlives the policy.
  explicit CW32ReactorWFMOWaitPolicy(Registration* registration) : _registration(registration) {}
  virtual ~CW32ReactorWFMOWaitPolicy() = default;

  CW32ReactorWFMOWaitPolicy(const CW32ReactorWFMOWaitPolicy&) = delete;
  CW32ReactorWFMOWaitPolicy& operator=(const CW32ReactorWFMOWaitPolicy&) = delete;

  /// Waits at most the smaller of `limit` (null: no limit) and the time to the earliest timer,
  /// not at all when a timer is due; `limit` itself is not changed. `set` becomes a copy of the
  /// wait set and then holds the handles that became ready, by event class. Returns how many
  /// handle classes became ready plus how many timers are due, or -1 when no object could be
  /// waited on (`set` is then empty). Throws what the handle sets and event handles throw.
  virtual int wait(CReactorHandleSet& set, ACE_Time_Value* limit) {
    ACE_Time_Value scratch;
    ACE_Time_Value* timeout = nullptr;
    {
      TimerQueuePtr& queue = _registration->currentTimerQueuePtr();
      timeout = queue->calculate_timeout(limit, &scratch);
    }
    {
      CReactorHandleSet& waitSet = _registration->handleSet(CReactorHandleSetMgr::kWaitSet);
      qelm::CGuard<qelm::CMutex> guard(waitSet.objectLock());
      // The objects of the last wait serve again while what the reactor waits on did not change:
      // the registrations change seldom, the waits once per datagram.
      const CReactorHandleSetMgr& manager = *_registration->handleSetManager();
      if (manager.waitChanges() != _changesSeen) {
        _changesSeen = kNotMade;
        set.copyFrom(waitSet);
        set.refresh();
        set.waitObjects(_objects);
        // Read again: the refresh counts its own selections.
        _changesSeen = manager.waitChanges();
      }
    }
    const qelm::platform::DWORD waited = _objects.count;
    const int result = _wait(set, _objects, timeout);
    // A wait that left out a closed handle changed the objects: they are made anew next time.
    if (_objects.count != waited) _changesSeen = kNotMade;
    if (result < 0) {
      set.reset();
      return -1;
    }
    return static_cast<int>(set.handleCount()) +
           countDueTimers(_registration->currentTimerQueuePtr());
  }

  /// Waits on `objects` and turns the signalled ones into the ready handles of `set`. Returns
  /// the number of signalled objects, or -1.
  int _wait(CReactorHandleSet& set, CW32ReactorWaitObjects& objects, ACE_Time_Value* timeout) {
    int32_t signalled[MAXIMUM_WAIT_OBJECTS];
    size_t count = 0;
    const bool waited = _waitForHandles(signalled, count, objects, timeout);
    set.activatedHandles(signalled, count);
    return waited ? static_cast<int>(count) : -1;
  }

  /// Records in `signalled` the wait index of every signalled object, in position order: the
  /// first through a blocking wait of at most `timeout`, the others through zero-time polls of
  /// the objects after it. An object that is no open handle any more is left out of this call
  /// and the wait goes on over the others. False when nothing could be waited on.
  bool _waitForHandles(int32_t* signalled, size_t& count, CW32ReactorWaitObjects& objects,
                       ACE_Time_Value* timeout) {
    using namespace qelm::platform;
    ACE_Time_Value left = timeout != nullptr ? *timeout : ACE_Time_Value::zero;
    // The time left is worked out again only when a wait failed and is retried: the clock is read
    // at the start, and again only then.
    const ACE_Time_Value started = timeout != nullptr ? ACE_OS::gettimeofday() : ACE_Time_Value();
    DWORD next = 0;
    for (;;) {
      if (next >= objects.count) return false;
      // Rounded up, so that a wait for a timer does not end just before it is due; a finite
      // limit never becomes INFINITE.
      const DWORD milliseconds =
          timeout != nullptr
              ? static_cast<DWORD>(qelm::platform::millisecondsRoundedUp(left.sec(), left.usec(),
                                                                         INFINITE - 1))
              : INFINITE;
      const DWORD result = WaitForMultipleObjectsEx(objects.count - next, objects.events + next,
                                                    false, milliseconds, false);
      if (result == WAIT_TIMEOUT) return true;
      if (result == WAIT_FAILED) {
        if (!_dropClosed(objects, next)) return false;
        if (timeout != nullptr) {
          const ACE_Time_Value elapsed = ACE_OS::gettimeofday() - started;
          left = elapsed < *timeout ? *timeout - elapsed : ACE_Time_Value::zero;
        }
        continue;
      }
      _record(signalled, count, objects, next, result);
      break;
    }
    while (next < objects.count) {
      const DWORD result =
          WaitForMultipleObjects(objects.count - next, objects.events + next, false, 0);
      if (result == WAIT_TIMEOUT) break;
      if (result == WAIT_FAILED) {
        if (!_dropClosed(objects, next)) break;
        continue;
      }
      _record(signalled, count, objects, next, result);
    }
    return true;
  }

  /// The queued timers whose time has come.
  static int countDueTimers(TimerQueuePtr& queuePtr) {
    typename TimerQueuePtr::ProxyType proxy = *queuePtr;
    typename TimerQueuePtr::element_type& queue = proxy;
    if (queue.is_empty()) return 0;
    const ACE_Time_Value now = queue.gettimeofday();
    if (queue.earliest_time() > now) return 0;
    int due = 0;
    auto& timers = queue.iter();
    for (timers.first(); !timers.isdone(); timers.next()) {
      if (timers.item()->get_timer_value() <= now) ++due;
    }
    return due;
  }

  /// Nothing to release.
  int close() { return 0; }

 private:
  static void _record(int32_t* signalled, size_t& count, const CW32ReactorWaitObjects& objects,
                      qelm::platform::DWORD& next, qelm::platform::DWORD result) {
    const qelm::platform::DWORD waitedOn = objects.count - next;
    qelm::platform::DWORD offset = result - qelm::platform::WAIT_OBJECT_0;
    if (offset >= waitedOn) offset = result - qelm::platform::WAIT_ABANDONED_0;
    if (offset >= waitedOn) {
      next = objects.count;  // no object's result: nothing further to poll
      return;
    }
    const qelm::platform::DWORD position = next + offset;
    signalled[count++] = objects.keys[position];
    next = position + 1;
  }

  // A failed wait names no object: the one that is no open descriptor any more is found and
  // left out, and only that one. False when the failure has another cause.
  static bool _dropClosed(CW32ReactorWaitObjects& objects, qelm::platform::DWORD from) {
    if (errno != EBADF) return false;
    for (qelm::platform::DWORD i = from; i < objects.count; ++i) {
      if (objects.events[i] >= 0 && fcntl(objects.events[i], F_GETFD) != -1) continue;
      for (qelm::platform::DWORD j = i + 1; j < objects.count; ++j) {
        objects.events[j - 1] = objects.events[j];
        objects.keys[j - 1] = objects.keys[j];
      }
      --objects.count;
      return true;
    }
    return false;
  }

  // A count of wait changes the manager never reaches: the objects must be made anew.
  static constexpr uint64_t kNotMade = UINT64_MAX;

  Registration* _registration;
  // The objects the last wait was made of, and the manager's count of wait changes they were
  // made at.
  CW32ReactorWaitObjects _objects;
  uint64_t _changesSeen = kNotMade;
};
