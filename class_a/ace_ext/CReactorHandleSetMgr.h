// Keeps the reactor's three lasting handle sets (wait, suspend, ready) and makes the per-wait
// iteration sets. Owns the three sets, and the one count of changes to what the reactor waits on
// (the wait set, and the event-handle table of the event-object reactor) that tells the wait
// whether the objects of its last wait still hold.
#pragma once

#include "ace_ext/CReactorHandleSet.h"

class CReactorHandleSetMgr {
 public:
  /// The descriptor-set types of the kept sets.
  static constexpr int kWaitSet = 0;
  static constexpr int kSuspendSet = 1;
  static constexpr int kReadySet = 2;

  CReactorHandleSetMgr();
  /// Deletes the sets of type 2, 0 and 1, in that order.
  virtual ~CReactorHandleSetMgr();

  CReactorHandleSetMgr(const CReactorHandleSetMgr&) = delete;
  CReactorHandleSetMgr& operator=(const CReactorHandleSetMgr&) = delete;

  /// A new empty set that the caller owns.
  virtual CReactorHandleSet* createHandleSet();
  /// Creates and keeps the sets of type 2, 0 and 1, in that order.
  virtual void createHandleSets();

  /// Moves with every change of the wait set and of the event-handle table: whatever was made of
  /// them while it had the same value still holds. Read under the wait set's lock.
  uint64_t waitChanges() const { return _waitChanges; }

  /// The kept sets; null until `createHandleSets`.
  CReactorHandleSet* handleSetType0() { return _type0; }
  const CReactorHandleSet* handleSetType0() const { return _type0; }
  CReactorHandleSet* handleSetType1() { return _type1; }
  const CReactorHandleSet* handleSetType1() const { return _type1; }
  CReactorHandleSet* handleSetType2() { return _type2; }
  const CReactorHandleSet* handleSetType2() const { return _type2; }

 protected:
  /// Take ownership of a set, deleting the one kept before. The wait set (type 0) counts its
  /// changes into `waitChanges`.
  void setHandleSetType0(CReactorHandleSet* set);
  void setHandleSetType1(CReactorHandleSet* set);
  void setHandleSetType2(CReactorHandleSet* set);
  /// The count behind `waitChanges`, for what the derived manager adds to what is waited on.
  uint64_t& _waitChangeCount() { return _waitChanges; }

 private:
  CReactorHandleSet* _type2 = nullptr;  // owned
  CReactorHandleSet* _type1 = nullptr;  // owned
  CReactorHandleSet* _type0 = nullptr;  // owned
  // Bumped by the wait set and the table, which change under the wait set's lock.
  uint64_t _waitChanges = 0;
};
