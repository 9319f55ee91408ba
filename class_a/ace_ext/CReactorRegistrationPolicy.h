// What the reactor knows between two waits: which handler is bound to which handle (a table
// indexed by handle value here), the wait, suspend and ready handle sets, the timer queue, the
// signal handler and the wake-up notifier. Table, timer queue, signal handler and requeue
// position change under the token; the handle sets are guarded by their own locks.
// Template parameters: the token type, the pointer types for handlers, handle sets, the timer
// queue and the notifier, and the module word of the instance.
#pragma once

#include "ace_ext/CReactorHandleSet.h"
#include "ace_ext/CReactorHandleSetMgr.h"
#include "ace_ext/CReactorNotify.h"
#include "ace_ext/MonotonicTimerHeap.h"
#include "ace_ext/ReactorThrow.h"
#include "standard/CGuard.h"
#include "standard/CMutex.h"

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <ace/Sig_Handler.h>
#include <ace/Signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

template <class Lock, class HandlerPtr, class HandleSetPtr, class TimerQueuePtr, class NotifierPtr,
          class Word>
class CReactorRegistrationPolicy {
 public:
  using TokenType = Lock;
  using HandlerPointer = HandlerPtr;
  using HandleSetPointer = HandleSetPtr;
  using TimerQueuePointer = TimerQueuePtr;
  using NotifierPointer = NotifierPtr;
  using WordType = Word;
  using HandleSet = typename HandleSetPtr::element_type;
  using TimerQueue = typename TimerQueuePtr::element_type;

  /// The signals that the signal-set operations walk.
  static constexpr int kLastSignal = 22;

  /// No table yet (see `open`), no timer queue, signal handler or notifier; `currentTimerQueue`
  /// is the queue a later `open` without one installs (not owned). `derived` leaves making the
  /// handle-set manager to the derived policy.
  explicit CReactorRegistrationPolicy(TimerQueue* currentTimerQueue, bool derived = false)
      : _currentTimerQueue(currentTimerQueue),
        _currentTimerHeap(dynamic_cast<ACE_Timer_Heap::Base_Time_Policy*>(currentTimerQueue)) {
    if (derived) return;
    _manager = std::make_unique<CReactorHandleSetMgr>();
    _manager->createHandleSets();
  }

  /// Closes and deletes the notifier, deletes the handle sets and an owned signal handler and
  /// timer queue. Handlers are never deleted.
  virtual ~CReactorRegistrationPolicy() {
    _notifierPtr = NotifierPtr();
    _notifier.reset();
    _manager.reset();
    if (_ownsSigHandler) delete _sigHandler;
    _timerQueuePtr = TimerQueuePtr();
    if (_ownsTimerQueue) delete _currentTimerQueue;
  }

  CReactorRegistrationPolicy(const CReactorRegistrationPolicy&) = delete;
  CReactorRegistrationPolicy& operator=(const CReactorRegistrationPolicy&) = delete;

  /// Registering a Windows event needs the event-object policy: throws "Invalid bind to
  /// reactor." / "Method is deprecated.".
  virtual int bind(HandlerPtr /*handler*/, ACE_HANDLE /*eventHandle*/) {
    QELM_THROW_WORD(Word, "CReactorRegistrationPolicy::bind", "Invalid bind to reactor.",
                    "Method is deprecated.");
  }

  /// Binds `handler` to `handle` (the handler's own handle when it is -1) and adds `mask` to
  /// the handle's sets. The same handle with the same handler again adds bits. Returns 0, or -1
  /// with errno: EINVAL for a handle the table cannot take, a null handler or no table; ENOMEM
  /// when the table is full. A refused registration changes nothing. Throws what the handle sets
  /// throw.
  virtual int registerHandler(ACE_HANDLE handle, HandlerPtr handler, ACE_Reactor_Mask mask) {
    if (handler.isNull()) {
      errno = EINVAL;
      return -1;
    }
    if (handle == ACE_INVALID_HANDLE) handle = handler->get_handle();
    if (invalidHandle(handle)) return -1;
    const int64_t index = _bind(handle, handler);
    if (index == -1) return -1;
    _applyRegistration(handle, mask, index);
    return 0;
  }

  /// The handler bound to `handle` (and its table index into `index`), or a null pointer with
  /// errno ENOENT (`index` untouched).
  virtual HandlerPtr findHandler(ACE_HANDLE handle, int64_t* index = nullptr) {
    qelm::CGuard<Lock> guard(_token);
    if (!_tableOpen || !handleInRange(handle) || _handlers[handle].isNull()) {
      errno = ENOENT;
      return HandlerPtr();
    }
    if (index != nullptr) *index = handle;
    return _handlers[handle];
  }

  /// Clears `mask` for `handle` in the wait and suspend sets; unbinds the handler when neither
  /// set holds the handle any more; then, unless `mask` holds DONT_CALL, calls the handler's
  /// handle_close(handle, mask). Returns 0, or -1 with errno ENOENT when no handler is bound.
  virtual int removeHandler(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
    HandlerPtr handler;
    {
      HandleSetPtr waitSet = createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
      HandleSetPtr suspendSet = createHandleSetPtr(CReactorHandleSetMgr::kSuspendSet);
      const ACE_HANDLE key = waitSet->toSetHandle(handle);
      int64_t index = -1;
      handler = findHandler(key, &index);
      if (handler.isNull()) return -1;
      suspendSet->applyMask(ACE_Reactor::CLR_MASK, mask, key);
      waitSet->applyMask(ACE_Reactor::CLR_MASK, mask, key);
      setStateChanged(true);
      _unregisterEvents(*waitSet, key, mask, index);
      if (!waitSet->isRegistered(key) && !suspendSet->isRegistered(key)) {
        _unbindSlot(key, *waitSet, *suspendSet, index);
      }
    }
    if ((mask & ACE_Event_Handler::DONT_CALL) == 0) handler->handle_close(handle, mask);
    return 0;
  }

  /// Whether the reactor ties its handles to event objects.
  virtual int usesEventAssociations() { return 0; }

  /// Removes every bound handler with all event bits (each gets handle_close) and frees the
  /// table. Returns 0. Registrations fail from now on until the next `open`.
  virtual int _closeTable() {
    qelm::CGuard<Lock> guard(_token);
    if (!_tableOpen) return 0;
    const int64_t used = _usedCount;
    for (int64_t index = 0; index < used; ++index) {
      const ACE_HANDLE handle = handleAt(index);
      if (handle == ACE_INVALID_HANDLE || handlerAt(index).isNull()) continue;
      removeHandler(_userHandle(handle), ACE_Event_Handler::ALL_EVENTS_MASK);
    }
    _dropTable();
    return 0;
  }

  /// The handler at a table index (null for a free or missing one).
  virtual HandlerPtr handlerAt(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(_handlers.size())) return HandlerPtr();
    return _handlers[index];
  }
  /// The handle at a table index: the index itself in a table indexed by handle.
  virtual ACE_HANDLE handleAt(int64_t index) { return static_cast<ACE_HANDLE>(index); }

  /// Moves the handle's bits from the wait set to the suspend set. Returns 0.
  virtual int suspendHandle(ACE_HANDLE handle) {
    HandleSetPtr waitSet = createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    HandleSetPtr suspendSet = createHandleSetPtr(CReactorHandleSetMgr::kSuspendSet);
    suspendSet->moveHandle(handle, *waitSet);
    return 0;
  }
  /// Moves the handle's bits from the suspend set back to the wait set. Returns 0.
  virtual int resumeHandle(ACE_HANDLE handle) {
    HandleSetPtr waitSet = createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    HandleSetPtr suspendSet = createHandleSetPtr(CReactorHandleSetMgr::kSuspendSet);
    waitSet->moveHandle(handle, *suspendSet);
    return 0;
  }

  /// Whether a look-up may address `handle`: below the used count here. Else errno EINVAL.
  virtual bool handleInRange(ACE_HANDLE handle) {
    if (handle >= 0 && handle < _usedCount) return true;
    errno = EINVAL;
    return false;
  }
  /// Whether the table cannot take `handle` (errno EINVAL then): -1 and handles at or above the
  /// capacity here.
  virtual bool invalidHandle(ACE_HANDLE handle) {
    if (handle >= 0 && handle < _capacity) return false;
    errno = EINVAL;
    return true;
  }

  /// Under the token: the index at which `handle` is to be bound, -1 when another handler holds
  /// it.
  virtual int64_t _findSlot(ACE_HANDLE handle, const HandlerPtr& handler) {
    if (_handlers[handle].isValid() && _handlers[handle] != handler) return -1;
    return handle;
  }
  /// Under the token: binds at `index` and returns it; -1 binds nothing.
  virtual int64_t _bindSlot(int64_t index, ACE_HANDLE /*handle*/, const HandlerPtr& handler) {
    if (index < 0) return -1;
    _handlers[index] = handler;
    if (index + 1 > _usedCount) _usedCount = index + 1;
    return index;
  }

  /// A new table of `size` entries (at most what an ACE_Handle_Set holds; -1 means that many).
  /// Returns 0 for -1 and for 0 to 1024, else -1 with errno EINVAL (below -1) or ENOTSUP (above
  /// 1024): the handle limit a select-style reactor can serve, worked out without touching the
  /// process's own limit. The table is made in every case.
  virtual int _openTable(int64_t size) {
    qelm::CGuard<Lock> guard(_token);
    _capacity = _tableSize(size);
    _handlers.assign(static_cast<size_t>(_capacity), HandlerPtr());
    _usedCount = 0;
    _tableOpen = true;
    return _limitResult(size);
  }

  /// A new notifier, kept and owned here, returned through a new pointer.
  virtual NotifierPtr _createNotify() {
    _notifier = std::make_unique<CReactorNotify>();
    return NotifierPtr(_notifier.get());
  }
  /// Closes and deletes the notifier when there is one.
  virtual void _closeNotify() {
    if (_notifier == nullptr) return;
    NotifierPtr notifier = _notifierPtr;
    _notifierPtr = NotifierPtr();
    if (notifier.isValid()) notifier->close();
    notifier = NotifierPtr();
    _notifier.reset();
  }

  /// Adds `mask` for a newly bound `handle`: to the suspend set when the handle is suspended,
  /// else to the wait set (which changes the registrations).
  virtual void _applyRegistration(ACE_HANDLE handle, ACE_Reactor_Mask mask, int64_t /*index*/) {
    HandleSetPtr waitSet = createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    HandleSetPtr suspendSet = createHandleSetPtr(CReactorHandleSetMgr::kSuspendSet);
    if (suspendSet->isRegistered(handle)) {
      suspendSet->applyMask(ACE_Reactor::ADD_MASK, mask, handle);
      return;
    }
    waitSet->applyMask(ACE_Reactor::ADD_MASK, mask, handle);
    setStateChanged(true);
  }

  /// Under the token: frees the handle's entry and returns its handler.
  virtual HandlerPtr _unbindSlot(ACE_HANDLE handle, HandleSet& waitSet, HandleSet& suspendSet,
                                 int64_t /*index*/) {
    qelm::CGuard<Lock> guard(_token);
    HandlerPtr old = _handlers[handle];
    _handlers[handle] = HandlerPtr();
    if (handle + 1 == _usedCount) {
      const ACE_HANDLE highest = std::max(waitSet.maxHandle(), suspendSet.maxHandle());
      _usedCount = highest + 1;
    }
    return old;
  }

  /// Installs the timer queue (the current one when none is given), a new notifier (closing the
  /// one before), the signal handler, and a new table of `size` entries. Returns
  /// `_openTable`'s result.
  int open(int64_t size, ACE_Sig_Handler* sigHandler, TimerQueue* timerQueue) {
    setTimerQueue(timerQueue != nullptr ? timerQueue : _currentTimerQueue);
    _closeNotify();
    _notifierPtr = _createNotify();
    setSigHandler(sigHandler);
    return _openTable(size);
  }

  /// A pointer to the set of descriptor-set type 0 (wait), 1 (suspend) or 2 (ready), holding
  /// the set's lock while it exists. Any other type throws "Failed to create reactor handle
  /// set." / "Invalid descriptor set type.".
  HandleSetPtr createHandleSetPtr(int type) {
    if (type < CReactorHandleSetMgr::kWaitSet || type > CReactorHandleSetMgr::kReadySet) {
      QELM_THROW_WORD(Word, "CReactorRegistrationPolicy::createHandleSetPtr",
                      "Failed to create reactor handle set.", "Invalid descriptor set type.");
    }
    return HandleSetPtr(&handleSet(type));
  }
  /// The set itself, without its lock: callers on the per-wait path take `objectLock` with a
  /// guard instead of making a pointer.
  HandleSet& handleSet(int type) {
    CReactorHandleSet* set = type == CReactorHandleSetMgr::kWaitSet ? _manager->handleSetType0()
                             : type == CReactorHandleSetMgr::kSuspendSet
                                 ? _manager->handleSetType1()
                                 : _manager->handleSetType2();
    return static_cast<HandleSet&>(*set);
  }
  /// The handle the application registered for a set handle, under the wait set's lock.
  ACE_HANDLE _userHandle(ACE_HANDLE setHandle) {
    HandleSet& waitSet = handleSet(CReactorHandleSetMgr::kWaitSet);
    qelm::CGuard<qelm::CMutex> guard(waitSet.objectLock());
    return waitSet.toUserHandle(setHandle);
  }

  /// Makes `queue` the current timer queue (not owned), or with none a new ACE_Timer_Heap that
  /// this policy owns. Giving the current queue again keeps it with its timers; an owned queue
  /// that is replaced is deleted.
  void setTimerQueue(TimerQueue* queue) {
    qelm::CGuard<Lock> guard(_token);
    if (queue != nullptr && queue == _currentTimerQueue) {
      if (_timerQueuePtr.get() != queue) _timerQueuePtr = queue;
      return;
    }
    _timerQueuePtr = TimerQueuePtr();
    if (_ownsTimerQueue) delete _currentTimerQueue;
    _currentTimerQueue = queue;
    _ownsTimerQueue = queue == nullptr;
    if (_ownsTimerQueue) _currentTimerQueue = newMonotonicTimerHeap();
    _timerQueuePtr = _currentTimerQueue;
    _currentTimerHeap = dynamic_cast<ACE_Timer_Heap::Base_Time_Policy*>(_currentTimerQueue);
  }
  /// Makes `handler` the signal handler (not owned), or with none a new one owned here.
  void setSigHandler(ACE_Sig_Handler* handler) {
    qelm::CGuard<Lock> guard(_token);
    if (_ownsSigHandler) delete _sigHandler;
    _ownsSigHandler = handler == nullptr;
    _sigHandler = _ownsSigHandler ? new ACE_Sig_Handler() : handler;
  }

  TimerQueuePtr timerQueue() const { return _timerQueuePtr; }
  /// The current queue as the queue class of ACE's timer queues on the default time policy,
  /// which keeps the skew that expiry adds to the time; null for a queue on another time policy
  /// (or of a class of its own). Cast here, where the queue changes, so
  /// that a dispatch costs no cast. Read like `currentTimerQueuePtr`.
  ACE_Timer_Heap::Base_Time_Policy* currentTimerHeap() const { return _currentTimerHeap; }
  /// The timer-queue pointer itself, for the wait's reads on the reactor's thread: no handler
  /// runs there, so nothing can replace the queue while it is read, and the copy (two count
  /// changes under the family's lock) is saved.
  TimerQueuePtr& currentTimerQueuePtr() { return _timerQueuePtr; }
  NotifierPtr notifier() const { return _notifierPtr; }

  /// Wakes a wait in progress (or the next one) through the notifier. Returns 1. Throws
  /// CExNotifyFull when the channel is full or closed.
  int wakeup() {
    NotifierPtr notifier = _notifierPtr;
    notifier->notify(0);
    return 1;
  }

  /// Copies the ready set into `set`; returns how many handles that makes.
  int copyReadySet(CReactorHandleSet& set) {
    HandleSetPtr readySet = createHandleSetPtr(CReactorHandleSetMgr::kReadySet);
    set.copyFrom(*readySet);
    return static_cast<int>(set.handleCount());
  }

  /// -1 when no handler is bound to `handle`; else 0 when the handle is registered for every
  /// event class `mask` asks for, -1 when not.
  int checkHandler(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
    if (findHandler(handle).isNull()) return -1;
    HandleSetPtr waitSet = createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    return waitSet->checkMask(mask, handle) ? 0 : -1;
  }

  int registerSignal(int signum, ACE_Event_Handler* handler, ACE_Sig_Action* action,
                     ACE_Event_Handler** oldHandler, ACE_Sig_Action* oldAction) {
    return _sigHandler->register_handler(signum, handler, action, oldHandler, oldAction);
  }
  /// Registers `handler` for each signal from 1 to 22 in `signals`; -1 when any failed (the
  /// others are still registered), else 0.
  int registerSignals(const ACE_Sig_Set& signals, ACE_Event_Handler* handler,
                      ACE_Sig_Action* action) {
    int result = 0;
    for (int signum = 1; signum <= kLastSignal; ++signum) {
      if (signals.is_member(signum) == 0) continue;
      if (_sigHandler->register_handler(signum, handler, action) == -1) result = -1;
    }
    return result;
  }
  int removeSignal(int signum, ACE_Sig_Action* action, ACE_Sig_Action* oldAction, int sigkey) {
    return _sigHandler->remove_handler(signum, action, oldAction, sigkey);
  }
  int removeSignals(const ACE_Sig_Set& signals) {
    int result = 0;
    for (int signum = 1; signum <= kLastSignal; ++signum) {
      if (signals.is_member(signum) == 0) continue;
      if (_sigHandler->remove_handler(signum, nullptr, nullptr, -1) == -1) result = -1;
    }
    return result;
  }
  /// 0 with the handler of `signum` in `handler`, or -1 when there is none.
  int signalHandlerOf(int signum, HandlerPtr& handler) {
    ACE_Event_Handler* found = _sigHandler->handler(signum);
    if (found == nullptr) return -1;
    handler = HandlerPtr(found);
    return 0;
  }

  int requeuePosition() {
    qelm::CGuard<Lock> guard(_token);
    return _requeuePosition;
  }
  void requeuePosition(int position) {
    qelm::CGuard<Lock> guard(_token);
    _requeuePosition = position;
  }
  /// Lets waiting threads take the token first, by the requeue position; the token's result.
  int renew() { return _token.renew(_requeuePosition, nullptr); }

  void setStateChanged(bool changed) { _stateChanged = changed; }
  bool stateChanged() const { return _stateChanged; }
  CReactorHandleSetMgr* handleSetManager() const { return _manager.get(); }
  void setHandleSetManager(CReactorHandleSetMgr* manager) { _manager.reset(manager); }
  /// One past the highest used table entry.
  int64_t usedCount() const { return _usedCount; }

 protected:
  /// Under the token: finds and binds the table index for `handle`; -1 (errno set) when none.
  int64_t _bind(ACE_HANDLE handle, const HandlerPtr& handler) {
    qelm::CGuard<Lock> guard(_token);
    if (!_tableOpen) {
      errno = EINVAL;
      return -1;
    }
    return _bindSlot(_findSlot(handle, handler), handle, handler);
  }
  /// Removing bits from a handle: what the wait objects must lose besides the sets.
  virtual void _unregisterEvents(HandleSet& /*waitSet*/, ACE_HANDLE /*key*/,
                                 ACE_Reactor_Mask /*mask*/, int64_t /*index*/) {}
  /// Frees the table.
  virtual void _dropTable() {
    _handlers.clear();
    _usedCount = 0;
    _tableOpen = false;
  }

  /// The entries a table gets for an `open` size.
  static int64_t _tableSize(int64_t size) {
    if (size < -1) return 0;
    if (size == -1 || size > ACE_Handle_Set::MAXSIZE) return ACE_Handle_Set::MAXSIZE;
    return size;
  }
  static int _limitResult(int64_t size) {
    if (size < -1) {
      errno = EINVAL;
      return -1;
    }
    if (size > ACE_Handle_Set::MAXSIZE) {
      errno = ENOTSUP;
      return -1;
    }
    return 0;
  }

  mutable Lock _token;
  int64_t _usedCount = 0;
  int64_t _capacity = 0;
  std::unique_ptr<CReactorHandleSetMgr> _manager;
  bool _stateChanged = false;  // plain: registrations change on the reactor's thread
  bool _tableOpen = false;

 private:
  std::vector<HandlerPtr> _handlers;  // by handle value; this policy's table only
  TimerQueuePtr _timerQueuePtr;
  NotifierPtr _notifierPtr;  // not owning; refers to _notifier
  ACE_Sig_Handler* _sigHandler = nullptr;
  int _requeuePosition = -1;
  TimerQueue* _currentTimerQueue = nullptr;
  ACE_Timer_Heap::Base_Time_Policy* _currentTimerHeap = nullptr;  // _currentTimerQueue, cast
  std::unique_ptr<CReactorNotify> _notifier;
  bool _ownsTimerQueue = false;
  bool _ownsSigHandler = false;
};
