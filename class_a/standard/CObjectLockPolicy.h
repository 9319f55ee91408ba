// Object-lock policies of qelm::CGeneralPtr. With CObjectLockPolicy the pointee's own lock is held
// by the attaching thread, once per attached pointer, until that pointer is released; the pointee
// type offers that lock as `objectLock()` (anything with acquire and release, such as a
// qelm::CMutex). CNoObjectLockPolicy locks nothing.
#pragma once

namespace qelm {

template <class T>
class CObjectLockPolicy {
 public:
  CObjectLockPolicy() = default;
  explicit CObjectLockPolicy(T* pointee) : _pointee(pointee) {}
  CObjectLockPolicy(const CObjectLockPolicy&) = default;
  CObjectLockPolicy& operator=(const CObjectLockPolicy&) = default;
  CObjectLockPolicy& operator=(T* pointee) {
    _pointee = pointee;
    return *this;
  }
  virtual ~CObjectLockPolicy() = default;

  /// Waits for the pointee's lock. Needs a pointee.
  void lock() { _pointee->objectLock().acquire(); }
  /// Releases the pointee's lock once; must run on the thread that locked.
  void unlock() { _pointee->objectLock().release(); }

 protected:
  T* _pointee = nullptr;
};

template <class T>
class CNoObjectLockPolicy {
 public:
  CNoObjectLockPolicy() = default;
  explicit CNoObjectLockPolicy(T* pointee) : _pointee(pointee) {}
  CNoObjectLockPolicy(const CNoObjectLockPolicy&) = default;
  CNoObjectLockPolicy& operator=(const CNoObjectLockPolicy&) = default;
  CNoObjectLockPolicy& operator=(T* pointee) {
    _pointee = pointee;
    return *this;
  }
  virtual ~CNoObjectLockPolicy() = default;

  void lock() {}
  void unlock() {}

 protected:
  T* _pointee = nullptr;
};

}  // namespace qelm
