// Method-lock policies of qelm::CGeneralPtr. With CMethodLockPolicy one family of pointers shares
// a recursive qelm::CMutex that every call through the pointer holds for its full expression;
// CNoMethodLockPolicy locks nothing.
#pragma once

#include "standard/CLockProxy.h"
#include "standard/CMutex.h"

namespace qelm {

template <class T>
class CMethodLockPolicy {
 public:
  /// No pointee, no mutex.
  CMethodLockPolicy() = default;
  /// A new mutex when `pointee` is not null, else none.
  explicit CMethodLockPolicy(T* pointee)
      : _lock(pointee != nullptr ? new CMutex() : nullptr), _pointee(pointee) {}
  /// Shares the other's mutex.
  CMethodLockPolicy(const CMethodLockPolicy&) = default;
  CMethodLockPolicy& operator=(const CMethodLockPolicy&) = default;
  /// As construction from `pointee`; the old mutex is left alone (freed by the release that
  /// ended its family, or still shared).
  CMethodLockPolicy& operator=(T* pointee) { return *this = CMethodLockPolicy(pointee); }
  /// Touches neither mutex nor pointee: freeing is the pointer's release.
  virtual ~CMethodLockPolicy() = default;

  /// Waits for the family's mutex. Needs a mutex (the pointer never locks an empty policy).
  void lock() const { _lock->acquire(); }
  void unlock() const { _lock->release(); }
  /// Deletes the mutex when there is one; the policy is left without.
  void _freeLock() {
    delete _lock;
    _lock = nullptr;
  }
  /// A proxy over this policy's pointee, built in the caller's result, holding the mutex.
  template <template <class, class> class Proxy = CLockProxy>
  Proxy<T, CMethodLockPolicy> makeProxy() const {
    return Proxy<T, CMethodLockPolicy>(_pointee, this);
  }

 protected:
  CMutex* _lock = nullptr;  // shared by the family; null without pointee
  T* _pointee = nullptr;
};

template <class T>
class CNoMethodLockPolicy {
 public:
  CNoMethodLockPolicy() = default;
  explicit CNoMethodLockPolicy(T* pointee) : _pointee(pointee) {}
  CNoMethodLockPolicy(const CNoMethodLockPolicy&) = default;
  CNoMethodLockPolicy& operator=(const CNoMethodLockPolicy&) = default;
  CNoMethodLockPolicy& operator=(T* pointee) {
    _pointee = pointee;
    return *this;
  }
  virtual ~CNoMethodLockPolicy() = default;

  void lock() const {}
  void unlock() const {}
  void _freeLock() {}
  /// A proxy over this policy's pointee; it locks nothing.
  template <template <class, class> class Proxy = CLockProxy>
  Proxy<T, CNoMethodLockPolicy> makeProxy() const {
    return Proxy<T, CNoMethodLockPolicy>(_pointee, this);
  }

 protected:
  T* _pointee = nullptr;
};

}  // namespace qelm
