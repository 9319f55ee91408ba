// Keeps the reactor's three lasting handle sets (wait, suspend, ready) and makes the per-wait
// iteration sets. Owns the three sets.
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

  /// The kept sets; null until `createHandleSets`.
  CReactorHandleSet* handleSetType0() { return _type0; }
  const CReactorHandleSet* handleSetType0() const { return _type0; }
  CReactorHandleSet* handleSetType1() { return _type1; }
  const CReactorHandleSet* handleSetType1() const { return _type1; }
  CReactorHandleSet* handleSetType2() { return _type2; }
  const CReactorHandleSet* handleSetType2() const { return _type2; }

 protected:
  /// Take ownership of a set, deleting the one kept before.
  void setHandleSetType0(CReactorHandleSet* set);
  void setHandleSetType1(CReactorHandleSet* set);
  void setHandleSetType2(CReactorHandleSet* set);

 private:
  CReactorHandleSet* _type2 = nullptr;  // owned
  CReactorHandleSet* _type1 = nullptr;  // owned
  CReactorHandleSet* _type0 = nullptr;  // owned
};
