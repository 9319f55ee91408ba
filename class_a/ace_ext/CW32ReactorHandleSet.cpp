/*
 * Keeps a reactor handle set's masks and the shared event-handle table's socket selections in
 * step. registerHandle and registerEvent write the table first and only then add the mask here,
 * because the table decides which set handle the mask is kept under. unregisterHandle clears here
 * first. refresh rebuilds every entry's selection from this set's three handle sets. After a wait,
 * activatedHandles turns the table keys that the wait reported back into this set's handles.
 */
#include "ace_ext/CW32ReactorHandleSet.h"

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>

CW32ReactorHandleSet::CW32ReactorHandleSet(CW32ReactorEventHandleSet& table) : _table(&table) {}

void CW32ReactorHandleSet::waitObjects(CW32ReactorWaitObjects& objects) const {
  _table->waitObjects(objects);
}

void CW32ReactorHandleSet::refresh() {
  _table->selectFrom(getWaitObjects(ACE_Event_Handler::READ_MASK),
                     getWaitObjects(ACE_Event_Handler::WRITE_MASK),
                     getWaitObjects(ACE_Event_Handler::EXCEPT_MASK));
}

ACE_HANDLE CW32ReactorHandleSet::toUserHandle(ACE_HANDLE setHandle) const {
  return _table->toUserHandle(setHandle);
}

ACE_HANDLE CW32ReactorHandleSet::toSetHandle(ACE_HANDLE userHandle) const {
  return _table->toSetHandle(userHandle);
}

// The set is emptied first, so it holds only what this wait reported. The table's set handle is
// what gets added, which for a Win-I/O entry is its surrogate.
void CW32ReactorHandleSet::activatedHandles(const int32_t* indices, size_t count) {
  reset();
  for (size_t i = 0; i < count; ++i) {
    CIW32ReactorEventHandle* entry = _table->eventHandleAt(indices[i]);
    if (entry == nullptr) continue;
    addMask(entry->resetAndGetActivatedMask(), entry->handle());
  }
}

ACE_HANDLE CW32ReactorHandleSet::registerHandle(ACE_HANDLE handle, int32_t mask, int32_t index) {
  if (index >= 0) {
    // registerAt may swap in a surrogate, and the mask below is added under the returned handle.
    handle = _table->registerAt(index, handle, mask);
  } else {
    // With a negative index the table changes only if some entry already holds the handle; the
    // mask is added here either way.
    _table->addMaskAndAssociate(handle, mask);
  }
  applyMask(ACE_Reactor::ADD_MASK, mask, handle);
  return handle;
}

int CW32ReactorHandleSet::registerEvent(qelm::platform::HANDLE event, ACE_HANDLE surrogate,
                                        int32_t index) {
  _table->addEventAt(event, surrogate, index);
  // READ for the surrogate matches the READ mask that addEventAt gives the non-I/O entry.
  applyMask(ACE_Reactor::ADD_MASK, ACE_Event_Handler::READ_MASK, surrogate);
  return 0;
}

void CW32ReactorHandleSet::unregisterHandle(ACE_HANDLE handle, int32_t mask, int32_t index) {
  // The mask goes here first; the table is then cleared at the index, or else found by handle.
  applyMask(ACE_Reactor::CLR_MASK, mask, handle);
  if (index >= 0) {
    _table->clearMaskAt(index, mask);
  } else {
    _table->clearMaskByHandle(handle, mask);
  }
}

void CW32ReactorHandleSet::refreshHandle(ACE_HANDLE handle) {
  int32_t mask = 0;
  // currentMask supplies this set's mask for the handle, which is then added to the table entry
  // and selected.
  currentMask(handle, mask);
  _table->addMaskAndAssociate(handle, mask);
}

void CW32ReactorHandleSet::refreshHandleFor(ACE_HANDLE handle, int32_t maskBit) {
  if (isRegisteredFor(handle, maskBit)) _table->addMaskAndAssociate(handle, maskBit);
}

void CW32ReactorHandleSet::clearHandle(ACE_HANDLE handle) {
  int32_t mask = 0;
  currentMask(handle, mask);
  _table->clearMaskByHandle(handle, mask);
}

void CW32ReactorHandleSet::deleteEventHandle(int32_t index) { _table->_deleteEventHandle(index); }

void CW32ReactorHandleSet::associateAll() { _table->associateAll(); }
