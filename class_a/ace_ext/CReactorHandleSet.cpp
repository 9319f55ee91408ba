/*
 * Keeps a reactor's registrations as three ACE handle sets, one each for read, write and except,
 * and maps ACE mask operations onto them. ACCEPT and CONNECT have no set of their own: masks go
 * through three groups, so ACCEPT lands in the read set and CONNECT in all three. Each mutating
 * method, and the non-const getWaitObjects, calls _changed before touching the sets. The local
 * helpers pass over any handle that fits rejects. The base set has no waitable objects, refresh
 * does nothing, and user and set handles are the same.
 */
#include "ace_ext/CReactorHandleSet.h"

#include "standard/CThrow.h"

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>

namespace {

// Example: ADD_MASK with CONNECT puts the handle in all three sets, and currentMask then reports
// READ | WRITE | EXCEPT, not CONNECT.
constexpr int32_t kReadGroup =
    ACE_Event_Handler::READ_MASK | ACE_Event_Handler::ACCEPT_MASK | ACE_Event_Handler::CONNECT_MASK;
constexpr int32_t kWriteGroup = ACE_Event_Handler::WRITE_MASK | ACE_Event_Handler::CONNECT_MASK;
constexpr int32_t kExceptGroup = ACE_Event_Handler::EXCEPT_MASK | ACE_Event_Handler::CONNECT_MASK;

// ACE_Handle_Set indexes its bit array without a bounds check.
bool holds(const ACE_Handle_Set& set, ACE_HANDLE handle) {
  return CReactorHandleSet::fits(handle) && set.is_set(handle) != 0;
}
void add(ACE_Handle_Set& set, ACE_HANDLE handle) {
  if (CReactorHandleSet::fits(handle)) set.set_bit(handle);
}
void remove(ACE_Handle_Set& set, ACE_HANDLE handle) {
  if (CReactorHandleSet::fits(handle)) set.clr_bit(handle);
}

}  // namespace

CReactorHandleSet::CReactorHandleSet() = default;

CReactorHandleSet::~CReactorHandleSet() = default;

void CReactorHandleSet::waitObjects(CW32ReactorWaitObjects& objects) const { objects.count = 0; }

void CReactorHandleSet::refresh() {}

ACE_HANDLE CReactorHandleSet::toUserHandle(ACE_HANDLE setHandle) const { return setHandle; }

ACE_HANDLE CReactorHandleSet::toSetHandle(ACE_HANDLE userHandle) const { return userHandle; }

void CReactorHandleSet::activatedHandles(const int32_t* /*indices*/, size_t /*count*/) {}

ACE_Handle_Set& CReactorHandleSet::getWaitObjects(int32_t maskBit) {
  const CReactorHandleSet& self = *this;
  // The caller gets a writable set, so the change is counted before handing it out. The lookup
  // goes through the const overload so there is only one switch.
  _changed();
  return const_cast<ACE_Handle_Set&>(self.getWaitObjects(maskBit));
}

const ACE_Handle_Set& CReactorHandleSet::getWaitObjects(int32_t maskBit) const {
  switch (maskBit) {
    case ACE_Event_Handler::READ_MASK:
      return _read;
    case ACE_Event_Handler::WRITE_MASK:
      return _write;
    case ACE_Event_Handler::EXCEPT_MASK:
      return _except;
    default:
      // Only a single class bit is accepted; READ | WRITE, ACCEPT or 0 all throw.
      _throwInvalidWaitMask();
  }
}

// Apart from getWaitObjects, which every dispatch runs for each event class: the throw is kept off
// that path.
void CReactorHandleSet::_throwInvalidWaitMask() const {
  QELM_THROW("CReactorHandleSet::getWaitObjects",
             qelm::CMessage("Failed to get reactor wait objects."),
             qelm::CMessage("Invalid mask."));
}

int32_t CReactorHandleSet::applyMask(int operation, int32_t mask, ACE_HANDLE handle) {
  int32_t old = 0;
  // The old mask is read before any change and is what every operation returns.
  currentMask(handle, old);
  if (operation == ACE_Reactor::GET_MASK) return old;
  if (operation == ACE_Reactor::ADD_MASK) {
    addMask(mask, handle);  // counts the change itself
    return old;
  }
  // An unknown operation throws before _changed, so it counts no change.
  if (operation != ACE_Reactor::SET_MASK && operation != ACE_Reactor::CLR_MASK) {
    QELM_THROW("CReactorHandleSet::applyMask", qelm::CMessage("Failed to apply reactor mask."),
               qelm::CMessage("Invalid mask."));
  }
  _changed();
  struct Group {
    ACE_Handle_Set& set;
    int32_t bits;
  };
  const Group groups[] = {{_read, kReadGroup}, {_write, kWriteGroup}, {_except, kExceptGroup}};
  // CLR_MASK removes the handle from each touched group's set, while SET_MASK adds it to touched
  // sets and removes it from the rest. Example: SET_MASK with WRITE on a handle in the read set
  // drops it from read and except and adds it to write.
  for (const Group& group : groups) {
    const bool touched = (mask & group.bits) != 0;
    if (operation == ACE_Reactor::CLR_MASK) {
      if (touched) remove(group.set, handle);
    } else if (touched) {
      add(group.set, handle);
    } else if (operation == ACE_Reactor::SET_MASK) {
      remove(group.set, handle);
    }
  }
  return old;
}

void CReactorHandleSet::addMask(int32_t mask, ACE_HANDLE handle) {
  _changed();
  if ((mask & kReadGroup) != 0) add(_read, handle);
  if ((mask & kWriteGroup) != 0) add(_write, handle);
  if ((mask & kExceptGroup) != 0) add(_except, handle);
}

// Reports only the three class bits, so an ACCEPT registration reads back as READ.
void CReactorHandleSet::currentMask(ACE_HANDLE handle, int32_t& mask) const {
  mask = 0;
  if (holds(_read, handle)) mask |= ACE_Event_Handler::READ_MASK;
  if (holds(_write, handle)) mask |= ACE_Event_Handler::WRITE_MASK;
  if (holds(_except, handle)) mask |= ACE_Event_Handler::EXCEPT_MASK;
}

bool CReactorHandleSet::isRegistered(ACE_HANDLE handle) const {
  return holds(_read, handle) || holds(_write, handle) || holds(_except, handle);
}

// Unlike checkMask, one matching set is enough, and only the three class bits count.
bool CReactorHandleSet::isRegisteredFor(ACE_HANDLE handle, int32_t mask) const {
  return ((mask & ACE_Event_Handler::READ_MASK) != 0 && holds(_read, handle)) ||
         ((mask & ACE_Event_Handler::WRITE_MASK) != 0 && holds(_write, handle)) ||
         ((mask & ACE_Event_Handler::EXCEPT_MASK) != 0 && holds(_except, handle));
}

bool CReactorHandleSet::hasHandles() const {
  return _read.num_set() > 0 || _write.num_set() > 0 || _except.num_set() > 0;
}

// Counts memberships, not handles: a handle in both read and write counts twice.
size_t CReactorHandleSet::handleCount() const {
  return static_cast<size_t>(_read.num_set() + _write.num_set() + _except.num_set());
}

// ACE keeps the largest handle of each set here and reports the invalid handle for an empty
// one, which must not outrank a real handle.
ACE_HANDLE CReactorHandleSet::maxHandle() const {
  ACE_HANDLE largest = ACE_INVALID_HANDLE;
  for (const ACE_Handle_Set* set : {&_read, &_write, &_except}) {
    if (set->num_set() > 0 && set->max_set() > largest) largest = set->max_set();
  }
  return largest;
}

void CReactorHandleSet::copyFrom(const CReactorHandleSet& other) {
  _changed();
  _read = other._read;
  _write = other._write;
  _except = other._except;
}

void CReactorHandleSet::moveHandle(ACE_HANDLE handle, CReactorHandleSet& source) {
  _changed();
  source._changed();
  ACE_Handle_Set* mine[] = {&_read, &_write, &_except};
  ACE_Handle_Set* theirs[] = {&source._read, &source._write, &source._except};
  // Each membership moves on its own. Memberships this set already has for the handle are kept
  // even where the source has none.
  for (int i = 0; i < 3; ++i) {
    if (!holds(*theirs[i], handle)) continue;
    add(*mine[i], handle);
    remove(*theirs[i], handle);
  }
}

// Unlike addMask, only the three class bits act here, so ACCEPT or CONNECT alone changes nothing
// but the change count.
void CReactorHandleSet::setBits(ACE_HANDLE handle, int32_t mask) {
  _changed();
  if ((mask & ACE_Event_Handler::READ_MASK) != 0) add(_read, handle);
  if ((mask & ACE_Event_Handler::WRITE_MASK) != 0) add(_write, handle);
  if ((mask & ACE_Event_Handler::EXCEPT_MASK) != 0) add(_except, handle);
}

void CReactorHandleSet::clearBits(ACE_HANDLE handle, int32_t mask) {
  _changed();
  if ((mask & ACE_Event_Handler::READ_MASK) != 0) remove(_read, handle);
  if ((mask & ACE_Event_Handler::WRITE_MASK) != 0) remove(_write, handle);
  if ((mask & ACE_Event_Handler::EXCEPT_MASK) != 0) remove(_except, handle);
}

void CReactorHandleSet::reset() {
  _changed();
  _read.reset();
  _write.reset();
  _except.reset();
}

void CReactorHandleSet::sync() {
  _changed();
  // Recomputes each set's count and largest handle over the whole range.
  _read.sync(ACE_Handle_Set::MAXSIZE);
  _write.sync(ACE_Handle_Set::MAXSIZE);
  _except.sync(ACE_Handle_Set::MAXSIZE);
}

// Every group the mask touches must hold the handle, so CONNECT needs all three sets, and a mask
// of 0 passes.
bool CReactorHandleSet::checkMask(int32_t mask, ACE_HANDLE handle) const {
  if ((mask & kReadGroup) != 0 && !holds(_read, handle)) return false;
  if ((mask & kWriteGroup) != 0 && !holds(_write, handle)) return false;
  if ((mask & kExceptGroup) != 0 && !holds(_except, handle)) return false;
  return true;
}
