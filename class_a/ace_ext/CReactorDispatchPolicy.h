// Calls the handlers after each wait of the reactor: the due timers first, then the ready
// handles class by class (WRITE, EXCEPT, READ). A negative handler result removes the class from
// the registration, a positive one marks the handle ready. Passes repeat while the wait's count
// is not used up, the registrations did not change and the last pass made progress; timers
// expire once per dispatch, and a handle is called at most once per class and dispatch. No lock
// of its own: a callback holds its registration's method lock, timer expiry the timer queue's.
#pragma once

#include "ace_ext/CReactorDispatchCmd.h"
#include "ace_ext/CReactorDispatchIOSetCmd.h"
#include "ace_ext/CReactorHandleSet.h"
#include "ace_ext/CReactorHandleSetMgr.h"
#include "ace_ext/ReactorThrow.h"

#include <ace/Event_Handler.h>
#include <ace/Handle_Set.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Sig_Handler.h>
#include <ace/Timer_Heap.h>

#include <signal.h>

#include <memory>
#include <vector>

template <class Registration>
class CReactorDispatchPolicy {
 public:
  using HandlerPtr = typename Registration::HandlerPointer;
  using Word = typename Registration::WordType;
  using Callback = int (ACE_Event_Handler::*)(ACE_HANDLE);
  using IOSetCmd = CReactorDispatchIOSetCmd<CReactorDispatchPolicy>;
  using Cmd = CReactorDispatchCmd<CReactorDispatchPolicy>;

  /// The timers and I/O-sets phases, and the WRITE, EXCEPT and READ classes with the ready set's
  /// handle sets. `registration` outlives the policy.
  explicit CReactorDispatchPolicy(Registration* registration) : _registration(registration) {
    _commands.push_back(std::make_unique<Cmd>(this, &CReactorDispatchPolicy::_dispatchTimers));
    _commands.push_back(std::make_unique<Cmd>(this, &CReactorDispatchPolicy::_dispatchIOSets));
    CReactorHandleSet& ready = registration->handleSet(CReactorHandleSetMgr::kReadySet);
    const struct {
      int32_t mask;
      Callback callback;
    } classes[] = {
        {ACE_Event_Handler::WRITE_MASK, &ACE_Event_Handler::handle_output},
        {ACE_Event_Handler::EXCEPT_MASK, &ACE_Event_Handler::handle_exception},
        {ACE_Event_Handler::READ_MASK, &ACE_Event_Handler::handle_input},
    };
    for (const auto& eventClass : classes) {
      _ioSetCommands.push_back(std::make_unique<IOSetCmd>(
          this, eventClass.mask, eventClass.callback, &ready.getWaitObjects(eventClass.mask)));
    }
  }
  virtual ~CReactorDispatchPolicy() = default;

  CReactorDispatchPolicy(const CReactorDispatchPolicy&) = delete;
  CReactorDispatchPolicy& operator=(const CReactorDispatchPolicy&) = delete;

  /// One phase: the I/O classes in turn, together dispatching at most `active` handles. `active`
  /// loses and `dispatched` gains what they dispatched. -1 when a class ended with changed
  /// registrations, else 0.
  virtual int _dispatchIOSets(CReactorHandleSet& /*set*/, int& active, int& dispatched) {
    int local = 0;
    int result = 0;
    for (const auto& command : _ioSetCommands) {
      if (command->run(active, local) == -1) {
        result = -1;
        break;
      }
    }
    active -= local;
    dispatched += local;
    return result;
  }

  /// The handles still pending in `pending`, in handle order, while `counted` is below
  /// `active`: each is counted and dropped from `pending`, and its handler called unless the
  /// registrations changed meanwhile. -1 when handles were counted and the registrations
  /// changed, else 0. Throws what `_notifyHandle` throws.
  virtual int _dispatchIOSet(int active, int& counted, int32_t mask, ACE_Handle_Set& pending,
                             ACE_Handle_Set* readySet, Callback callback) {
    if (pending.num_set() == 0) return 0;
    return _dispatchPending(active, counted, mask, pending, readySet, callback);
  }

  /// One phase: expires the due timers (their handle_timeout runs) and adds them to
  /// `dispatched`, in the first pass of a dispatch only: a handler that schedules a timer due at
  /// once from its handle_timeout would otherwise keep every later pass making progress, and the
  /// dispatch would never end. -1 when the registrations changed, else 0.
  virtual int _dispatchTimers(CReactorHandleSet& /*set*/, int& /*active*/, int& dispatched) {
    if (!_timersExpired) {
      _timersExpired = true;
      if (_timerDue()) {
        typename Registration::TimerQueuePointer queue = _registration->timerQueue();
        dispatched += queue->expire();
      }
    }
    return _registration->stateChanged() ? -1 : 0;
  }

  /// Dispatches what one wait found: `active` events from `set`. Returns the number dispatched,
  /// 0 when the registrations changed or a pass made no progress before the count was used up,
  /// or -1 for a failed wait (-1) with no signal pending. Throws what handlers and timer upcalls
  /// throw, and "Failed to notify reactor callback." / "No such descriptor.".
  virtual int dispatch(int active, CReactorHandleSet& set) {
    _takeDispatchSets(set);
    _timersExpired = false;
    int dispatched = 0;
    int signalled = 0;
    for (;;) {
      _registration->setStateChanged(false);
      if (active == -1) {
        if (ACE_Sig_Handler::sig_pending() == 0) return -1;
        ACE_Sig_Handler::sig_pending(0);
        active = _registration->copyReadySet(set);
        _takeDispatchSets(set);
        signalled = 1;
      } else {
        for (const auto& command : _commands) {
          if (active <= 0) break;
          if (command->run(set, active, dispatched) == -1) break;
        }
      }
      const int total = signalled + dispatched;
      if (active <= 0) return total;
      if (_registration->stateChanged()) return 0;
      if (active == _lastActive && _lastActive != -1 && total == _lastTotal) return 0;
      _lastActive = active;
      _lastTotal = total;
    }
  }

  /// Calls `handler` for `handle`: handle_signal (mask then 0) when the handle stands for a
  /// registered event, else `callback` under the handler's method lock. A negative result
  /// removes `mask` from the registration (handle_close follows), a positive one marks the
  /// handle in `readySet`. A null handler is passed over. Throws "Failed to notify reactor
  /// callback." / "No such descriptor." when the wait set knows no handle for `handle`.
  void _notifyHandle(ACE_HANDLE handle, int32_t mask, ACE_Handle_Set* readySet, HandlerPtr handler,
                     Callback callback) {
    if (handler.isNull()) return;
    const ACE_HANDLE userHandle = _registration->_userHandle(handle);
    if (userHandle == ACE_INVALID_HANDLE) {
      QELM_THROW_WORD(Word, "CReactorDispatchPolicy::_notifyHandle",
                      "Failed to notify reactor callback.", "No such descriptor.");
    }
    int result = 0;
    if (userHandle != handle) {
      siginfo_t info{};
      info.si_fd = userHandle;
      result = handler->handle_signal(0, &info, nullptr);
      mask = 0;
    } else {
      typename HandlerPtr::ProxyType proxy = *handler;
      ACE_Event_Handler& target = proxy;
      result = (target.*callback)(handle);
    }
    if (result < 0) {
      _registration->removeHandler(userHandle, mask);
    } else if (result > 0 && CReactorHandleSet::fits(userHandle)) {
      readySet->set_bit(userHandle);
    }
  }

  /// Nothing to release.
  int close() { return 0; }

 private:
  // `_dispatchIOSet` for a class with pending handles. Out of line: most waits find handles of one
  // class only, and the copy of the set and this loop are kept off the other classes' calls.
  [[gnu::noinline]] int _dispatchPending(int active, int& counted, int32_t mask,
                                         ACE_Handle_Set& pending, ACE_Handle_Set* readySet,
                                         Callback callback) {
    const ACE_Handle_Set handles(pending);
    ACE_Handle_Set_Iterator next(handles);
    for (ACE_HANDLE handle = next(); handle != ACE_INVALID_HANDLE; handle = next()) {
      if (counted >= active) break;
      ++counted;
      pending.clr_bit(handle);
      if (_registration->stateChanged()) continue;
      _notifyHandle(handle, mask, readySet, _registration->findHandler(handle), callback);
    }
    return counted > 0 && _registration->stateChanged() ? -1 : 0;
  }

  // What expire looks at before it expires anything: a queued timer due at the queue's time plus
  // its skew. Read under the queue's method lock through the registration's own pointer (no
  // handler runs here); the copy that keeps the queue for the handlers is made only when a
  // timer is due. A missing queue takes the full path, which reports it; so does a queue that
  // keeps no skew where ACE's queues on the default time policy keep it.
  bool _timerDue() {
    auto& pointer = _registration->currentTimerQueuePtr();
    if (pointer.isNull()) return true;
    const typename Registration::TimerQueuePointer::ProxyType locked = *pointer;
    auto* timers = _registration->currentTimerHeap();
    if (timers == nullptr) return true;
    return !timers->is_empty() &&
           timers->earliest_time() <= timers->gettimeofday() + timers->timer_skew();
  }

  void _takeDispatchSets(const CReactorHandleSet& set) {
    for (const auto& command : _ioSetCommands) {
      command->setDispatchSet(set.getWaitObjects(command->mask()));
    }
  }

  std::vector<std::unique_ptr<Cmd>> _commands;
  std::vector<std::unique_ptr<IOSetCmd>> _ioSetCommands;
  Registration* _registration;
  int _lastActive = -1;  // kept across calls
  int _lastTotal = -1;   // kept across calls
  bool _timersExpired = false;  // within the current dispatch
};
