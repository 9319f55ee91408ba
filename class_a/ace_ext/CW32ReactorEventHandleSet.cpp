#include "ace_ext/CW32ReactorEventHandleSet.h"

#include "standard/CThrow.h"

#include <ace/Event_Handler.h>

#include <algorithm>

CW32ReactorEventHandleSet::CW32ReactorEventHandleSet()
    : _factory(std::make_unique<CW32ReactorEventHandleFactory>()) {}

CW32ReactorEventHandleSet::~CW32ReactorEventHandleSet() = default;

int32_t CW32ReactorEventHandleSet::_findByHandle(ACE_HANDLE setHandle,
                                                 CIW32ReactorEventHandle** found) const {
  const auto it = _entryOf(setHandle);
  if (it == _handles.end()) return -1;
  if (found != nullptr) *found = it->second.get();
  return it->first;
}

CW32ReactorEventHandleSet::Entries::const_iterator CW32ReactorEventHandleSet::_entryOf(
    ACE_HANDLE setHandle) const {
  return std::find_if(_handles.begin(), _handles.end(), [setHandle](const auto& entry) {
    return entry.second->handle() == setHandle;
  });
}

ACE_HANDLE CW32ReactorEventHandleSet::registerAt(int32_t index, ACE_HANDLE handle, int32_t mask) {
  _changed();
  CIW32ReactorEventHandle* entry = eventHandleAt(index);
  if (entry == nullptr) {
    std::unique_ptr<CIW32ReactorEventHandle> created(_factory->createIOEventHandle(handle, mask));
    entry = created.get();
    _handles.emplace(index, std::move(created));
  } else {
    entry->addMask(mask);
  }
  entry->associate();
  return entry->handle();
}

int CW32ReactorEventHandleSet::addEventAt(qelm::platform::HANDLE event, ACE_HANDLE surrogate,
                                          int32_t index) {
  _changed();
  std::unique_ptr<CIW32ReactorEventHandle> created(
      _factory->createNonIOEventHandle(event, surrogate, ACE_Event_Handler::READ_MASK));
  _handles[index] = std::move(created);
  return 0;
}

CIW32ReactorEventHandle* CW32ReactorEventHandleSet::addMaskByHandle(ACE_HANDLE setHandle,
                                                                    int32_t bits) {
  _changed();
  CIW32ReactorEventHandle* entry = nullptr;
  if (_findByHandle(setHandle, &entry) < 0) return nullptr;
  entry->addMask(bits);
  return entry;
}

void CW32ReactorEventHandleSet::addMaskAndAssociate(ACE_HANDLE setHandle, int32_t bits) {
  if (CIW32ReactorEventHandle* entry = addMaskByHandle(setHandle, bits)) entry->associate();
}

void CW32ReactorEventHandleSet::clearMaskAt(int32_t index, int32_t bits) {
  _changed();
  CIW32ReactorEventHandle* entry = eventHandleAt(index);
  if (entry == nullptr) return;
  entry->clearMask(bits);
  entry->associate();
}

int CW32ReactorEventHandleSet::clearMaskByHandle(ACE_HANDLE setHandle, int32_t bits) {
  const int32_t index = _findByHandle(setHandle);
  if (index < 0) return -1;
  clearMaskAt(index, bits);
  return 0;
}

int CW32ReactorEventHandleSet::resetHandle(ACE_HANDLE setHandle) {
  _changed();
  CIW32ReactorEventHandle* entry = nullptr;
  if (_findByHandle(setHandle, &entry) < 0) return -1;
  entry->reset();
  entry->associate();
  return 0;
}

void CW32ReactorEventHandleSet::resetAll() {
  _changed();
  for (auto& [index, entry] : _handles) entry->reset();
}

void CW32ReactorEventHandleSet::associateAll() {
  _changed();
  for (auto& [index, entry] : _handles) entry->associate();
}

// Entry by entry rather than handle by handle: a few bit tests per entry instead of walking
// three handle sets and searching the table for each handle they hold. One pass: the handles of
// the entries before are kept aside for the first-holder test, and an entry is selected anew
// as soon as it has its mask; an entry whose selection stays is not selected again.
void CW32ReactorEventHandleSet::selectFrom(const ACE_Handle_Set& read, const ACE_Handle_Set& write,
                                           const ACE_Handle_Set& except) {
  _changed();
  ACE_HANDLE earlier[MAXIMUM_WAIT_OBJECTS];
  size_t seen = 0;
  for (auto& [index, pointer] : _handles) {
    CIW32ReactorEventHandle& entry = *pointer;
    const ACE_HANDLE handle = entry.handle();
    int32_t mask = 0;
    bool first = handle >= 0 && handle < ACE_Handle_Set::MAXSIZE;
    for (size_t i = 0; first && i < seen; ++i) first = earlier[i] != handle;
    if (seen < MAXIMUM_WAIT_OBJECTS) earlier[seen++] = handle;
    if (first) {
      if (read.is_set(handle)) {
        mask |= ACE_Event_Handler::READ_MASK | ACE_Event_Handler::ACCEPT_MASK;
      }
      if (write.is_set(handle)) {
        mask |= ACE_Event_Handler::WRITE_MASK | ACE_Event_Handler::CONNECT_MASK;
      }
      if (except.is_set(handle)) mask |= ACE_Event_Handler::EXCEPT_MASK;
    }
    entry.setMask(mask);
    if (entry.changed()) entry.associate();
  }
}

int CW32ReactorEventHandleSet::_deleteEventHandle(int32_t index) {
  _changed();
  if (_handles.erase(index) == 0) {
    QELM_THROW("CW32ReactorEventHandleSet::_deleteEventHandle",
               qelm::CMessage("Failed to delete reactor event handle."),
               qelm::CMessage("No such handle."));
  }
  return 0;
}

// Every entry is walked, so that a registration above a freed index is still waited on; the
// keys let the wait translate a position back to its index.
void CW32ReactorEventHandleSet::waitObjects(CW32ReactorWaitObjects& objects) const {
  objects.count = 0;
  for (const auto& [index, entry] : _handles) {
    if (entry->networkEvents() == 0) continue;
    if (objects.count == MAXIMUM_WAIT_OBJECTS) return;
    objects.events[objects.count] = entry->event();
    objects.keys[objects.count] = index;
    ++objects.count;
  }
}

CIW32ReactorEventHandle* CW32ReactorEventHandleSet::eventHandleAt(int32_t index) const {
  auto it = _handles.find(index);
  return it == _handles.end() ? nullptr : it->second.get();
}

// Asked for every dispatched handle: it reads the entry that the search returns rather than take
// it through _findByHandle's out-parameter, which keeps the per-datagram path lean (what that
// saves per block is in docs/benchmarks.md).
ACE_HANDLE CW32ReactorEventHandleSet::toUserHandle(ACE_HANDLE setHandle) const {
  const auto it = _entryOf(setHandle);
  if (it == _handles.end()) return ACE_INVALID_HANDLE;
  const CIW32ReactorEventHandle& entry = *it->second;
  return entry.kind() == CIW32ReactorEventHandle::kKindIO ? entry.handle() : entry.event();
}

ACE_HANDLE CW32ReactorEventHandleSet::toSetHandle(ACE_HANDLE userHandle) const {
  for (const auto& [index, entry] : _handles) {
    if (entry->kind() != CIW32ReactorEventHandle::kKindIO && entry->event() == userHandle) {
      return entry->handle();
    }
  }
  return userHandle;
}
