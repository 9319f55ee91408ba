// Holds the reactor's three policies (owned) and carries the reactor's calls to them; here live
// the operations that combine them: mask and ready operations, timers, suspending and resuming
// every handler, and closing.
#pragma once

#include "ace_ext/CReactorHandleSet.h"
#include "ace_ext/CReactorHandleSetMgr.h"
#include "ace_ext/CReactorRegistrationPolicyIterator.h"
#include "ace_ext/ReactorThrow.h"

#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <memory>

template <class WaitPolicy, class Registration, class DispatchPolicy>
class CReactorImplPolicy {
 public:
  using Word = typename Registration::WordType;
  using WaitPolicyType = WaitPolicy;
  using RegistrationType = Registration;
  using DispatchPolicyType = DispatchPolicy;

  /// Takes ownership of the three policies.
  CReactorImplPolicy(WaitPolicy* wait, Registration* registration, DispatchPolicy* dispatch)
      : _wait(wait), _registration(registration), _dispatch(dispatch) {}
  /// Deletes the registration, the wait and the dispatch policy, in that order.
  virtual ~CReactorImplPolicy() {
    _registration.reset();
    _wait.reset();
    _dispatch.reset();
  }

  CReactorImplPolicy(const CReactorImplPolicy&) = delete;
  CReactorImplPolicy& operator=(const CReactorImplPolicy&) = delete;

  /// The ready set copied into `set`; the number of handles it holds.
  virtual int copyReadySet(CReactorHandleSet& set) { return _registration->copyReadySet(set); }

  WaitPolicy* waitPolicy() const { return _wait.get(); }
  Registration* registration() const { return _registration.get(); }
  DispatchPolicy* dispatchPolicy() const { return _dispatch.get(); }

  /// Closes the dispatch and wait policies and the registration table (every bound handler is
  /// removed and gets handle_close). -1 when any of them failed, else 0.
  int close() {
    const int dispatch = _dispatch->close();
    const int wait = _wait->close();
    const int registration = _registration->_closeTable();
    return dispatch == -1 || wait == -1 || registration == -1 ? -1 : 0;
  }

  /// GET, SET, ADD or CLR `mask` for `handle` in the suspend set when it is suspended, else in
  /// the wait set; the former mask. The next wait selects accordingly.
  int maskOps(ACE_HANDLE handle, ACE_Reactor_Mask mask, int operation) {
    auto suspendSet = _registration->createHandleSetPtr(CReactorHandleSetMgr::kSuspendSet);
    if (suspendSet->isRegistered(handle)) return suspendSet->applyMask(operation, mask, handle);
    auto waitSet = _registration->createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    return waitSet->applyMask(operation, mask, handle);
  }
  /// The same on the ready set.
  int readyOps(ACE_HANDLE handle, ACE_Reactor_Mask mask, int operation) {
    auto readySet = _registration->createHandleSetPtr(CReactorHandleSetMgr::kReadySet);
    return readySet->applyMask(operation, mask, handle);
  }

  /// Queues a timer for `handler` due `delay` from now, repeating every `interval` unless it is
  /// zero; the timer id, or -1.
  long scheduleTimer(ACE_Event_Handler* handler, const void* argument, const ACE_Time_Value& delay,
                     const ACE_Time_Value& interval) {
    auto queue = _registration->timerQueue();
    return queue->schedule(handler, argument, queue->gettimeofday() + delay, interval);
  }
  /// Cancels one timer; 1 when it was queued, else 0 (also without a timer queue).
  int cancelTimer(long timerId, const void** argument, int dontCallHandleClose) {
    auto queue = _registration->timerQueue();
    if (queue.isNull()) return 0;
    return queue->cancel(timerId, argument, dontCallHandleClose);
  }
  /// Cancels every timer of `handler`; how many.
  int cancelTimer(ACE_Event_Handler* handler, int dontCallHandleClose) {
    auto queue = _registration->timerQueue();
    if (queue.isNull()) return 0;
    return queue->cancel(handler, dontCallHandleClose);
  }
  int resetTimerInterval(long timerId, const ACE_Time_Value& interval) {
    auto queue = _registration->timerQueue();
    return queue->reset_interval(timerId, interval);
  }

  /// Suspends (resumes) the handle of every bound handler, in table order. Returns 0.
  int suspendHandlers() {
    CReactorRegistrationPolicyIterator<Registration> handlers(*_registration);
    while (!handlers.done()) {
      auto handler = handlers.next();
      if (handler.isValid()) _registration->suspendHandle(handler->get_handle());
    }
    return 0;
  }
  int resumeHandlers() {
    CReactorRegistrationPolicyIterator<Registration> handlers(*_registration);
    while (!handlers.done()) {
      auto handler = handlers.next();
      if (handler.isValid()) _registration->resumeHandle(handler->get_handle());
    }
    return 0;
  }

  /// Throws "Failed to check reactor handles." / "Operation not supported.".
  int checkHandles() {
    QELM_THROW_WORD(Word, "CReactorImplPolicy::checkHandles", "Failed to check reactor handles.",
                    "Operation not supported.");
  }

 private:
  std::unique_ptr<WaitPolicy> _wait;
  std::unique_ptr<Registration> _registration;
  std::unique_ptr<DispatchPolicy> _dispatch;
};
