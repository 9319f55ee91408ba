// The library's implementation of ACE's reactor interface, assembled from a registration, a
// wait and a dispatch policy that an implementation policy holds. The event-object instance
// (CW32GeneralReactor) waits on one event per registered socket instead of select and drives
// the console program:
//   ACE_Reactor reactor(new CW32GeneralReactor(), true);  // deletes the implementation
//   reactor.register_handler(engine, READ_MASK | EXCEPT_MASK);
//   ACE_Time_Value slice(1); reactor.handle_events(slice);
// Used from one thread; only `notify` without a handler (and `deactivate`, `wakeup_all_threads`)
// may come from others. Operations of the interface that it does not support throw.
#pragma once

#include "ace_ext/CExNotifyFull.h"
#include "ace_ext/CGeneralReactorBase.h"
#include "ace_ext/CReactorDispatchPolicy.h"
#include "ace_ext/CReactorHandleSet.h"
#include "ace_ext/CReactorImplPolicy.h"
#include "ace_ext/CReactorNotify.h"
#include "ace_ext/CW32ReactorHandleSet.h"
#include "ace_ext/CW32ReactorRegistrationPolicy.h"
#include "ace_ext/CW32ReactorWFMOWaitPolicy.h"
#include "ace_ext/ReactorThrow.h"
#include "platform/SystemError.h"
#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"

#include <ace/ACE.h>
#include <ace/Event_Handler.h>
#include <ace/Handle_Set.h>
#include <ace/OS_NS_Thread.h>
#include <ace/Reactor.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Timer_Heap.h>
#include <ace/Timer_Queuefwd.h>
#include <ace/Token.h>

#include <cerrno>
#include <cstdint>
#include <memory>

/// A handler registered with the reactor: not owned, one call at a time through the
/// registration's own method lock.
using CEventHandlerPtr =
    qelm::CGeneralPtr<ACE_Event_Handler, qelm::CMTNotOwnerPolicy, qelm::CMethodLockPolicy,
                      qelm::CNoObjectLockPolicy, qelm::CConstructorDeepCopyPolicy, qelm::CLockProxy,
                      qelm::CWordTftpClient>;

/// The reactor's timer queue: not owned by the pointer, one call at a time (expiry included).
using CTimerQueuePtr =
    qelm::CGeneralPtr<ACE_Timer_Queue, qelm::CMTNotOwnerPolicy, qelm::CMethodLockPolicy,
                      qelm::CNoObjectLockPolicy, qelm::CConstructorDeepCopyPolicy, qelm::CLockProxy,
                      qelm::CWordTftpClient>;

template <class ImplPolicy, class Registration, class DispatchPolicy>
class CGeneralReactor : public CGeneralReactorBase {
 public:
  using HandlerPtr = typename Registration::HandlerPointer;
  using TimerQueuePtr = typename Registration::TimerQueuePointer;
  using Word = typename Registration::WordType;

  /// Builds the policies (or takes `implementation`) and opens the reactor for 1024 handles:
  /// timer queue, signal handler, wake-up channel (registered at table index 0). The transfer
  /// engine passes nothing but the defaults. Throws "Failed to create reactor." with "Notify
  /// handler must be null." or "Notify pipe must be zero." for a `notify` or
  /// `disableNotifyPipe` given, "Cannot open reactor." with the system error when it cannot be
  /// opened, and what opening the wake-up channel throws.
  explicit CGeneralReactor(ImplPolicy* implementation = nullptr,
                           ACE_Sig_Handler* sigHandler = nullptr,
                           ACE_Timer_Queue* timerQueue = nullptr, int disableNotifyPipe = 0,
                           ACE_Reactor_Notify* notify = nullptr, bool maskSignals = true,
                           int sQueue = -1)
      : _sQueue(sQueue), _impl(_createImplPolicy(implementation)) {
    static_cast<void>(maskSignals);
    if (notify != nullptr) {
      QELM_THROW_WORD(Word, "CGeneralReactor::CGeneralReactor", "Failed to create reactor.",
                      "Notify handler must be null.");
    }
    if (disableNotifyPipe != 0) {
      QELM_THROW_WORD(Word, "CGeneralReactor::CGeneralReactor", "Failed to create reactor.",
                      "Notify pipe must be zero.");
    }
    if (open(ACE_Handle_Set::MAXSIZE, _restart, sigHandler, timerQueue, 0, nullptr) == 0) return;
    if (open(ACE::max_handles(), _restart, sigHandler, timerQueue, 0, nullptr) == 0) return;
    const int code = qelm::platform::lastError();
    QELM_THROW_WORD_SYS(Word, "CGeneralReactor::CGeneralReactor", code, "Cannot open reactor.",
                        nullptr);
  }

  /// Closes (when open) and deletes the policies. Lets no exception out.
  ~CGeneralReactor() override {
    try {
      close();
    } catch (...) {
      // A handler's handle_close failed; nobody is left to report it to.
    }
    _iterationSet.reset();
    _impl.reset();
  }

  CGeneralReactor(const CGeneralReactor&) = delete;
  CGeneralReactor& operator=(const CGeneralReactor&) = delete;

  /// Installs the timer queue (the current one when none is given: its timers stay), the
  /// signal handler, a new wake-up channel and a table of `size` entries, then registers the
  /// channel. -1 when already open, or when the table refuses the size (EINVAL below -1,
  /// ENOTSUP above 1024); 0 otherwise. Throws "Failed to open reactor." for a `notify` or
  /// `disableNotifyPipe` given, and what opening the wake-up channel throws.
  int open(size_t size, bool restart = false, ACE_Sig_Handler* sigHandler = nullptr,
           ACE_Timer_Queue* timerQueue = nullptr, int disableNotifyPipe = 0,
           ACE_Reactor_Notify* notify = nullptr) override {
    if (notify != nullptr) {
      QELM_THROW_WORD(Word, "CGeneralReactor::open", "Failed to open reactor.",
                      "Notify handler must be null.");
    }
    if (disableNotifyPipe != 0) {
      QELM_THROW_WORD(Word, "CGeneralReactor::open", "Failed to open reactor.",
                      "Notify pipe must be zero.");
    }
    if (_initialized) return -1;
    _restart = restart;
    Registration& registration = _registration();
    if (registration.open(static_cast<int64_t>(size), sigHandler, timerQueue) != 0) return -1;
    registration.notifier()->open(this);
    _initialized = true;
    return 0;
  }

  int current_info(ACE_HANDLE, size_t&) override {
    QELM_THROW_WORD(Word, "CGeneralReactor::current_info", "Failed to query reactor.",
                    "Operation not supported.");
  }
  int set_sig_handler(ACE_Sig_Handler* sigHandler) override {
    _registration().setSigHandler(sigHandler);
    return 0;
  }
  /// The current timer queue.
  ACE_Timer_Queue* timer_queue() const override { return _registration().timerQueue().get(); }
  /// Installs `queue` (not owned); see `open`.
  int timer_queue(ACE_Timer_Queue* queue) override {
    _registration().setTimerQueue(queue);
    return 0;
  }

  /// Closes the wake-up channel, then removes every bound handler with all event bits (each
  /// gets handle_close) and frees the table. -1 when not open.
  int close() override {
    if (!_initialized || _impl == nullptr) return -1;
    _registration().notifier()->close();
    const int result = _impl->close();
    if (result == 0) _initialized = false;
    return result;
  }

  int work_pending(const ACE_Time_Value& = ACE_Time_Value::zero) override {
    QELM_THROW_WORD(Word, "CGeneralReactor::work_pending", "Failed to query reactor.",
                    "Operation not supported.");
  }

  /// One iteration of the event loop: waits once (at most `limit`, not at all when a timer is
  /// due, without bound for a null limit and no timer) and dispatches what the wait found.
  /// Returns the number dispatched, 0 when nothing was (or a pass stalled), -1 when no object
  /// could be waited on. `limit` is left unchanged. Handlers' exceptions pass through.
  int handle_events(ACE_Time_Value* limit = nullptr) override { return _handleEvents(limit); }
  int handle_events(ACE_Time_Value& limit) override { return _handleEvents(&limit); }
  int alertable_handle_events(ACE_Time_Value* limit = nullptr) override {
    return _handleEvents(limit);
  }
  int alertable_handle_events(ACE_Time_Value& limit) override { return _handleEvents(&limit); }

  int deactivated() override { return _deactivated; }
  /// Records the flag (the loop itself does not look at it) and wakes a waiting thread.
  void deactivate(int stop) override {
    _deactivated = stop;
    wakeup_all_threads();
  }

  int register_handler(ACE_Event_Handler* handler, ACE_Reactor_Mask mask) override {
    if (handler == nullptr) return _refuse();
    return register_handler(handler->get_handle(), handler, mask);
  }
  /// Binds `handler` to `handle` for `mask`. 0, or -1 with errno: EINVAL for an invalid handle
  /// (or one of 1024 and above) or a null handler, ENOMEM when all 64 wait objects are taken.
  int register_handler(ACE_HANDLE handle, ACE_Event_Handler* handler,
                       ACE_Reactor_Mask mask) override {
    if (handler == nullptr) return _refuse();
    return _registration().registerHandler(handle, HandlerPtr(handler), mask);
  }
  int register_handler(ACE_HANDLE, ACE_HANDLE, ACE_Event_Handler*, ACE_Reactor_Mask) override {
    QELM_THROW_WORD(Word, "CGeneralReactor::register_handler",
                    "Failed to register reactor handler.", "Operation not supported.");
  }
  int register_handler(const ACE_Handle_Set& handles, ACE_Event_Handler* handler,
                       ACE_Reactor_Mask mask) override {
    ACE_Handle_Set_Iterator next(handles);
    for (ACE_HANDLE handle = next(); handle != ACE_INVALID_HANDLE; handle = next()) {
      if (register_handler(handle, handler, mask) == -1) return -1;
    }
    return 0;
  }
  int register_handler(int signum, ACE_Event_Handler* handler, ACE_Sig_Action* action = nullptr,
                       ACE_Event_Handler** oldHandler = nullptr,
                       ACE_Sig_Action* oldAction = nullptr) override {
    return _registration().registerSignal(signum, handler, action, oldHandler, oldAction);
  }
  int register_handler(const ACE_Sig_Set& signals, ACE_Event_Handler* handler,
                       ACE_Sig_Action* action = nullptr) override {
    return _registration().registerSignals(signals, handler, action);
  }

  /// Waits on `event` (a waitable handle, the handler's own one when -1) and calls the
  /// handler's handle_signal when it is signalled, with the event in the siginfo's si_fd. The
  /// Windows-only register_handler(handler, event) by another name: as an overload, a mask
  /// would bind to it. Returns the table index, or -1 with errno.
  int registerEventHandle(ACE_Event_Handler* handler, ACE_HANDLE event = ACE_INVALID_HANDLE) {
    if (handler == nullptr) return _refuse();
    if (event == ACE_INVALID_HANDLE) event = handler->get_handle();
    return _registration().bind(HandlerPtr(handler), event);
  }

  int remove_handler(ACE_Event_Handler* handler, ACE_Reactor_Mask mask) override {
    if (handler == nullptr) return _refuse();
    return remove_handler(handler->get_handle(), mask);
  }
  /// Removes `mask` from the handle's registration; the handler is unbound when no bit is left,
  /// and gets handle_close(handle, mask) unless `mask` holds DONT_CALL. 0, or -1 with errno
  /// ENOENT when nothing is bound to the handle.
  int remove_handler(ACE_HANDLE handle, ACE_Reactor_Mask mask) override {
    return _registration().removeHandler(handle, mask);
  }
  int remove_handler(const ACE_Handle_Set& handles, ACE_Reactor_Mask mask) override {
    ACE_Handle_Set_Iterator next(handles);
    for (ACE_HANDLE handle = next(); handle != ACE_INVALID_HANDLE; handle = next()) {
      if (remove_handler(handle, mask) == -1) return -1;
    }
    return 0;
  }
  int remove_handler(int signum, ACE_Sig_Action* action, ACE_Sig_Action* oldAction = nullptr,
                     int sigkey = -1) override {
    return _registration().removeSignal(signum, action, oldAction, sigkey);
  }
  int remove_handler(const ACE_Sig_Set& signals) override {
    return _registration().removeSignals(signals);
  }

  int suspend_handler(ACE_Event_Handler* handler) override {
    if (handler == nullptr) return _refuse();
    return suspend_handler(handler->get_handle());
  }
  /// Takes the handle out of the waits until it is resumed; its masks are kept.
  int suspend_handler(ACE_HANDLE handle) override { return _registration().suspendHandle(handle); }
  int suspend_handler(const ACE_Handle_Set& handles) override {
    ACE_Handle_Set_Iterator next(handles);
    for (ACE_HANDLE handle = next(); handle != ACE_INVALID_HANDLE; handle = next()) {
      if (suspend_handler(handle) == -1) return -1;
    }
    return 0;
  }
  int suspend_handlers() override { return _impl->suspendHandlers(); }
  int resume_handler(ACE_Event_Handler* handler) override {
    if (handler == nullptr) return _refuse();
    return resume_handler(handler->get_handle());
  }
  int resume_handler(ACE_HANDLE handle) override { return _registration().resumeHandle(handle); }
  int resume_handler(const ACE_Handle_Set& handles) override {
    ACE_Handle_Set_Iterator next(handles);
    for (ACE_HANDLE handle = next(); handle != ACE_INVALID_HANDLE; handle = next()) {
      if (resume_handler(handle) == -1) return -1;
    }
    return 0;
  }
  int resume_handlers() override { return _impl->resumeHandlers(); }
  int resumable_handler() override { return 0; }
  bool uses_event_associations() override { return _registration().usesEventAssociations() != 0; }

  /// Queues a timer for `handler`; the timer id, or -1.
  long schedule_timer(ACE_Event_Handler* handler, const void* argument, const ACE_Time_Value& delay,
                      const ACE_Time_Value& interval = ACE_Time_Value::zero) override {
    return _impl->scheduleTimer(handler, argument, delay, interval);
  }
  int reset_timer_interval(long timerId, const ACE_Time_Value& interval) override {
    return _impl->resetTimerInterval(timerId, interval);
  }
  int cancel_timer(ACE_Event_Handler* handler, int dontCallHandleClose = 1) override {
    return _impl->cancelTimer(handler, dontCallHandleClose);
  }
  /// 1 when the timer was queued, else 0.
  int cancel_timer(long timerId, const void** argument = nullptr,
                   int dontCallHandleClose = 1) override {
    return _impl->cancelTimer(timerId, argument, dontCallHandleClose);
  }

  int schedule_wakeup(ACE_Event_Handler* handler, ACE_Reactor_Mask mask) override {
    if (handler == nullptr) return _refuse();
    return schedule_wakeup(handler->get_handle(), mask);
  }
  int schedule_wakeup(ACE_HANDLE handle, ACE_Reactor_Mask mask) override {
    return _impl->maskOps(handle, mask, ACE_Reactor::ADD_MASK);
  }
  int cancel_wakeup(ACE_Event_Handler* handler, ACE_Reactor_Mask mask) override {
    if (handler == nullptr) return _refuse();
    return cancel_wakeup(handler->get_handle(), mask);
  }
  int cancel_wakeup(ACE_HANDLE handle, ACE_Reactor_Mask mask) override {
    return _impl->maskOps(handle, mask, ACE_Reactor::CLR_MASK);
  }

  /// Without a handler: wakes the current or next wait through the wake-up channel and returns
  /// 1 (any thread; never blocks); throws CExNotifyFull when the channel is full or closed.
  /// With a handler: throws "Failed to notify reactor handler." / "Operation not supported.".
  int notify(ACE_Event_Handler* handler = nullptr,
             ACE_Reactor_Mask = ACE_Event_Handler::EXCEPT_MASK,
             ACE_Time_Value* = nullptr) override {
    if (handler != nullptr) {
      QELM_THROW_WORD(Word, "CGeneralReactor::notify", "Failed to notify reactor handler.",
                      "Operation not supported.");
    }
    return _registration().wakeup();
  }
  void max_notify_iterations(int) override {}
  int max_notify_iterations() override { return 0; }
  int purge_pending_notifications(ACE_Event_Handler* = nullptr,
                                  ACE_Reactor_Mask = ACE_Event_Handler::ALL_EVENTS_MASK) override {
    return 0;
  }

  ACE_Event_Handler* find_handler(ACE_HANDLE) override {
    QELM_THROW_WORD(Word, "CGeneralReactor::handler", "Failed to find handler.",
                    "Operation not supported.");
  }
  int handler(ACE_HANDLE, ACE_Reactor_Mask, ACE_Event_Handler** = nullptr) override {
    QELM_THROW_WORD(Word, "CGeneralReactor::handler", "Failed to register reactor handler.",
                    "Operation not supported.");
  }
  int handler(int, ACE_Event_Handler** = nullptr) override {
    QELM_THROW_WORD(Word, "CGeneralReactor::handler", "Failed to register reactor signal handler.",
                    "Operation not supported.");
  }

  bool initialized() override { return _initialized; }
  /// One past the highest used table entry (1 right after open: the wake-up channel).
  size_t size() const override { return static_cast<size_t>(_registration().usedCount()); }
  ACE_Lock& lock() override {
    QELM_THROW_WORD(Word, "CGeneralReactor::lock", "Invalid reactor lock call.",
                    "Method is deprecated.");
  }
  /// `notify` without a handler; a channel that cannot take it already holds a wake-up, or has
  /// no waiter left (closed).
  void wakeup_all_threads() override {
    try {
      notify(nullptr, ACE_Event_Handler::EXCEPT_MASK, nullptr);
    } catch (const CExNotifyFull&) {
    }
  }
  /// No owner thread is kept: changes nothing, returns 0.
  int owner(ACE_thread_t, ACE_thread_t* = nullptr) override { return 0; }
  /// The calling thread; returns 0.
  int owner(ACE_thread_t* owner) override {
    *owner = ACE_OS::thr_self();
    return 0;
  }
  bool restart() override { return _restart; }
  bool restart(bool restart) override {
    const bool previous = _restart;
    _restart = restart;
    return previous;
  }
  void requeue_position(int position) override { _registration().requeuePosition(position); }
  int requeue_position() override { return _registration().requeuePosition(); }

  int mask_ops(ACE_Event_Handler* handler, ACE_Reactor_Mask mask, int operation) override {
    if (handler == nullptr) return _refuse();
    return mask_ops(handler->get_handle(), mask, operation);
  }
  /// GET, SET, ADD or CLR bits of a registration; the former READ|WRITE|EXCEPT bits.
  int mask_ops(ACE_HANDLE handle, ACE_Reactor_Mask mask, int operation) override {
    return _impl->maskOps(handle, mask, operation);
  }
  int ready_ops(ACE_Event_Handler* handler, ACE_Reactor_Mask mask, int operation) override {
    if (handler == nullptr) return _refuse();
    return ready_ops(handler->get_handle(), mask, operation);
  }
  int ready_ops(ACE_HANDLE handle, ACE_Reactor_Mask mask, int operation) override {
    return _impl->readyOps(handle, mask, operation);
  }
  void dump() const override {
    QELM_THROW_WORD(Word, "CGeneralReactor::dump", "Failed to dump reactor.",
                    "Operation not supported.");
  }

  /// The handler bound to `handle`, or a null pointer.
  virtual HandlerPtr handlerOf(ACE_HANDLE handle) { return _registration().findHandler(handle); }
  /// -1 when no handler is bound to `handle`; else 0 when it is registered for every event
  /// class of `mask`, -1 when not.
  virtual int checkHandler(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
    return _registration().checkHandler(handle, mask);
  }
  /// 0 with the handler of `signum` in `handler`, or -1.
  virtual int signalHandlerOf(int signum, HandlerPtr& handler) {
    return _registration().signalHandlerOf(signum, handler);
  }
  virtual bool isSuspended(ACE_HANDLE) {
    QELM_THROW_WORD(Word, "CGeneralReactor::notify", "Failed to query reactor suspension state.",
                    "Operation not supported.");
  }
  virtual int setTimerQueue(ACE_Timer_Queue* queue) {
    _registration().setTimerQueue(queue);
    return 0;
  }
  virtual TimerQueuePtr timerQueuePtr() { return _registration().timerQueue(); }
  virtual int checkHandles() { return _impl->checkHandles(); }
  virtual int _hookA() { return 0; }
  virtual int _hookB() { return 0; }
  virtual int _hookC() { return 0; }
  virtual void _hookD() {}
  /// Lets threads waiting for the registration token go first; the token's result.
  virtual int renew() {
    if (_renewSuppressed != 0) return _renewSuppressed;
    return _registration().renew();
  }

  /// The given policy, or the default assembly: registration, dispatch and wait policy over it,
  /// and the implementation policy holding them. The reactor owns the result.
  static ImplPolicy* _createImplPolicy(ImplPolicy* implementation) {
    if (implementation != nullptr) return implementation;
    auto registration = std::make_unique<Registration>(nullptr);
    auto dispatch = std::make_unique<DispatchPolicy>(registration.get());
    auto wait = std::make_unique<typename ImplPolicy::WaitPolicyType>(registration.get());
    auto* created = new ImplPolicy(wait.get(), registration.get(), dispatch.get());
    wait.release();
    registration.release();
    dispatch.release();
    return created;
  }

  /// One iteration: wait, then dispatch when the wait found something.
  int _handleEvents(ACE_Time_Value* limit) {
    CReactorHandleSet& set = _iterationSetFor();
    const int found = _impl->waitPolicy()->wait(set, limit);
    if (found > 0) return _impl->dispatchPolicy()->dispatch(found, set);
    return found == -1 ? -1 : 0;
  }

 private:
  Registration& _registration() const { return *_impl->registration(); }

  // One iteration set for the reactor's life: each wait overwrites it, so the loop allocates
  // nothing per iteration.
  CReactorHandleSet& _iterationSetFor() {
    if (_iterationSet == nullptr) {
      _iterationSet.reset(_registration().handleSetManager()->createHandleSet());
    }
    return *_iterationSet;
  }

  static int _refuse() {
    errno = EINVAL;
    return -1;
  }

  int32_t _deactivated = 0;
  bool _initialized = false;
  bool _restart = false;
  int32_t _sQueue;  // kept as given; nothing reads it
  int32_t _renewSuppressed = 0;
  std::unique_ptr<ImplPolicy> _impl;
  std::unique_ptr<CReactorHandleSet> _iterationSet;
};

/// The registration policy of the event-object reactor.
using CW32ReactorRegistration =
    CW32ReactorRegistrationPolicy<ACE_Token, CEventHandlerPtr, CW32ReactorHandleSetPtr,
                                  CTimerQueuePtr, CReactorNotifyPtr, qelm::CWordTftpClient>;

/// The reactor that the transfer engine makes when it is given none.
using CW32GeneralReactor = CGeneralReactor<
    CReactorImplPolicy<CW32ReactorWFMOWaitPolicy<CW32ReactorRegistration>, CW32ReactorRegistration,
                       CReactorDispatchPolicy<CW32ReactorRegistration>>,
    CW32ReactorRegistration, CReactorDispatchPolicy<CW32ReactorRegistration>>;
