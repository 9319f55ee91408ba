// The registration policy of the event-object reactor: its table entries record their own
// handle, so any handle value fits, and each entry's index is the wait index of its event handle
// in the reactor's event-handle table, which this policy keeps in step with the wait set. The
// table holds at most MAXIMUM_WAIT_OBJECTS entries: one wait takes no more objects.
#pragma once

#include "ace_ext/CReactorRegistrationPolicy.h"
#include "ace_ext/CW32ReactorHandleSetMgr.h"
#include "ace_ext/CW32ReactorWinIOEventHandle.h"
#include "platform/EventObjects.h"

#include <ace/OS_NS_sys_socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

template <class Lock, class HandlerPtr, class HandleSetPtr, class TimerQueuePtr, class NotifierPtr,
          class Word>
class CW32ReactorRegistrationPolicy
    : public CReactorRegistrationPolicy<Lock, HandlerPtr, HandleSetPtr, TimerQueuePtr, NotifierPtr,
                                        Word> {
  using Base =
      CReactorRegistrationPolicy<Lock, HandlerPtr, HandleSetPtr, TimerQueuePtr, NotifierPtr, Word>;

 public:
  using typename Base::HandleSet;
  using typename Base::TimerQueue;

  /// As the base, with a CW32ReactorHandleSetMgr and its three sets.
  explicit CW32ReactorRegistrationPolicy(TimerQueue* currentTimerQueue = nullptr)
      : Base(currentTimerQueue, true) {
    this->_manager = std::make_unique<CW32ReactorHandleSetMgr>();
    this->_manager->createHandleSets();
  }

  /// Binds `handler` to `eventHandle`, a waitable handle (not a socket): a new surrogate socket
  /// stands for it in the handle sets, and the event reports READ for it. Returns the table
  /// index, or -1 with errno (as `registerHandler`) leaving nothing behind.
  int bind(HandlerPtr handler, ACE_HANDLE eventHandle) override {
    if (handler.isNull() || eventHandle == ACE_INVALID_HANDLE) {
      errno = EINVAL;
      return -1;
    }
    const ACE_HANDLE key = CW32ReactorWinIOEventHandle::openSurrogate();
    if (key == ACE_INVALID_HANDLE) return -1;
    if (this->invalidHandle(key)) {
      ACE_OS::closesocket(key);
      return -1;
    }
    const int64_t index = this->_bind(key, handler);
    if (index == -1) {
      ACE_OS::closesocket(key);
      return -1;
    }
    HandleSetPtr waitSet = this->createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    waitSet->registerEvent(eventHandle, key, static_cast<int32_t>(index));
    this->setStateChanged(true);
    return static_cast<int>(index);
  }

  /// The first entry holding `handle` (its handler, and its index into `index`), or a null
  /// pointer with errno ENOENT.
  HandlerPtr findHandler(ACE_HANDLE handle, int64_t* index = nullptr) override {
    qelm::CGuard<Lock> guard(this->_token);
    if (!handleInRange(handle)) return HandlerPtr();
    const int64_t used = _used();
    for (int64_t i = 0; i < used; ++i) {
      if (_entries[i].handle != handle) continue;
      if (index != nullptr) *index = i;
      return _entries[i].handler;
    }
    errno = ENOENT;
    return HandlerPtr();
  }

  int usesEventAssociations() override { return 1; }

  HandlerPtr handlerAt(int64_t index) override {
    if (index < 0 || index >= static_cast<int64_t>(_entries.size())) return HandlerPtr();
    return _entries[index].handler;
  }
  ACE_HANDLE handleAt(int64_t index) override {
    if (index < 0 || index >= static_cast<int64_t>(_entries.size())) return ACE_INVALID_HANDLE;
    return static_cast<ACE_HANDLE>(_entries[index].handle);
  }

  /// As the base, and the handle's event selection is dropped.
  int suspendHandle(ACE_HANDLE handle) override {
    Base::suspendHandle(handle);
    HandleSetPtr waitSet = this->createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    waitSet->unregisterHandle(handle, ACE_Event_Handler::ALL_EVENTS_MASK, -1);
    return 0;
  }
  /// As the base, and the handle is selected again for its masks.
  int resumeHandle(ACE_HANDLE handle) override {
    Base::resumeHandle(handle);
    HandleSetPtr waitSet = this->createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    waitSet->refreshHandle(handle);
    return 0;
  }

  /// Any handle but -1 may be looked up.
  bool handleInRange(ACE_HANDLE handle) override {
    if (handle != ACE_INVALID_HANDLE) return true;
    errno = EINVAL;
    return false;
  }
  /// -1, and handles an ACE_Handle_Set cannot hold (it does not check its bounds), are refused.
  bool invalidHandle(ACE_HANDLE handle) override {
    if (CReactorHandleSet::fits(handle)) return false;
    errno = EINVAL;
    return true;
  }

  /// Under the token: the index of the first entry already holding the handle when it holds
  /// the same handler, -1 (append) when it holds another; otherwise the first free entry, or -1.
  int64_t _findSlot(ACE_HANDLE handle, const HandlerPtr& handler) override {
    const ACE_HANDLE key = this->handleSet(CReactorHandleSetMgr::kWaitSet).toSetHandle(handle);
    int64_t freeIndex = -1;
    const int64_t used = _used();
    for (int64_t i = 0; i < used; ++i) {
      if (_entries[i].handle == key) return _entries[i].handler == handler ? i : -1;
      if (freeIndex == -1 && _entries[i].handle == ACE_INVALID_HANDLE) freeIndex = i;
    }
    return freeIndex;
  }
  /// Under the token: binds at `index`, or with -1 appends at the used count. A full table gives
  /// -1 with errno ENOMEM.
  int64_t _bindSlot(int64_t index, ACE_HANDLE handle, const HandlerPtr& handler) override {
    if (index < 0) {
      if (this->_usedCount >= static_cast<int64_t>(_entries.size())) {
        errno = ENOMEM;
        return -1;
      }
      index = this->_usedCount++;
    } else if (_entries[index].handle != ACE_INVALID_HANDLE) {
      // The same handle and handler again: the entry keeps its set handle.
      _entries[index].handler = handler;
      return index;
    }
    _entries[index] = Entry{handler, handle};
    return index;
  }

  /// A new table: `size` entries, no more than one wait takes; the used count starts at 1.
  /// Returns as the base.
  int _openTable(int64_t size) override {
    qelm::CGuard<Lock> guard(this->_token);
    this->_capacity = Base::_tableSize(size);
    const int64_t entries = std::min<int64_t>(this->_capacity, MAXIMUM_WAIT_OBJECTS);
    _entries.assign(static_cast<size_t>(entries), Entry{});
    this->_usedCount = entries > 0 ? 1 : 0;
    this->_tableOpen = true;
    return Base::_limitResult(size);
  }

  /// Ties the new registration to its event handle at `index` and records the set handle (a
  /// surrogate socket for a handle that is no socket). The mask of a suspended handle goes to
  /// the suspend set. When the event handle cannot be made, the entry is freed again and the
  /// failure passes on.
  void _applyRegistration(ACE_HANDLE handle, ACE_Reactor_Mask mask, int64_t index) override {
    HandleSetPtr waitSet = this->createHandleSetPtr(CReactorHandleSetMgr::kWaitSet);
    HandleSetPtr suspendSet = this->createHandleSetPtr(CReactorHandleSetMgr::kSuspendSet);
    const bool fresh = _eventHandles().eventHandleAt(static_cast<int32_t>(index)) == nullptr;
    ACE_HANDLE setHandle = ACE_INVALID_HANDLE;
    try {
      setHandle = waitSet->registerHandle(handle, mask, static_cast<int32_t>(index));
    } catch (...) {
      if (fresh) _unbindSlot(handle, *waitSet, *suspendSet, index);
      throw;
    }
    {
      qelm::CGuard<Lock> guard(this->_token);
      _entries[index].handle = setHandle;
    }
    if (suspendSet->isRegistered(setHandle)) {
      waitSet->unregisterHandle(setHandle, mask, static_cast<int32_t>(index));
      suspendSet->applyMask(ACE_Reactor::ADD_MASK, mask, setHandle);
      return;
    }
    this->setStateChanged(true);
  }

  /// Under the token: frees the entry at `index` with its event handle (and a surrogate socket)
  /// and returns its handler; the used count shrinks to one past the highest entry in use.
  HandlerPtr _unbindSlot(ACE_HANDLE /*handle*/, HandleSet& waitSet, HandleSet& /*suspendSet*/,
                         int64_t index) override {
    qelm::CGuard<Lock> guard(this->_token);
    HandlerPtr old = _entries[index].handler;
    _entries[index].handler = HandlerPtr();
    if (_eventHandles().eventHandleAt(static_cast<int32_t>(index)) != nullptr) {
      waitSet.deleteEventHandle(static_cast<int32_t>(index));
    }
    _entries[index].handle = ACE_INVALID_HANDLE;
    if (index + 1 == this->_usedCount) {
      int64_t used = index;
      while (used > 0 && _entries[used - 1].handle == ACE_INVALID_HANDLE) --used;
      this->_usedCount = used;
    }
    return old;
  }

 protected:
  void _unregisterEvents(HandleSet& waitSet, ACE_HANDLE key, ACE_Reactor_Mask mask,
                         int64_t index) override {
    waitSet.unregisterHandle(key, mask, static_cast<int32_t>(index));
  }
  void _dropTable() override {
    _entries.clear();
    Base::_dropTable();
  }

 private:
  struct Entry {
    HandlerPtr handler;  // null when free
    int64_t handle = ACE_INVALID_HANDLE;
  };

  int64_t _used() const { return std::min<int64_t>(this->_usedCount, _entries.size()); }
  CW32ReactorEventHandleSet& _eventHandles() {
    return static_cast<CW32ReactorHandleSetMgr&>(*this->_manager).eventHandles();
  }

  std::vector<Entry> _entries;
};
