/*
 * Creates, replaces and deletes the manager's three kept handle sets. Only installing a wait set
 * (type 0) bumps the wait-change count and points the new set's change counter at it, so later
 * edits to that set move the same count.
 */
#include "ace_ext/CReactorHandleSetMgr.h"

CReactorHandleSetMgr::CReactorHandleSetMgr() = default;

CReactorHandleSetMgr::~CReactorHandleSetMgr() {
  delete _type2;
  delete _type0;
  delete _type1;
}

CReactorHandleSet* CReactorHandleSetMgr::createHandleSet() { return new CReactorHandleSet(); }

void CReactorHandleSetMgr::createHandleSets() {
  setHandleSetType2(createHandleSet());
  setHandleSetType0(createHandleSet());
  setHandleSetType1(createHandleSet());
}

void CReactorHandleSetMgr::setHandleSetType0(CReactorHandleSet* set) {
  delete _type0;
  _type0 = set;
  // Another wait set is a change of what is waited on, whatever it holds.
  ++_waitChanges;
  // A null set is allowed: the slot is cleared, and the bump above still records that the wait set
  // changed.
  if (_type0 != nullptr) _type0->countChangesIn(_waitChanges);
}

void CReactorHandleSetMgr::setHandleSetType1(CReactorHandleSet* set) {
  delete _type1;
  _type1 = set;
}

void CReactorHandleSetMgr::setHandleSetType2(CReactorHandleSet* set) {
  delete _type2;
  _type2 = set;
}
