// The library's reference-counted pointer, assembled from policies (ownership, method lock,
// object lock, copy, proxy); Word is the module word its access operations throw with. Pointers
// copied from one construction form a family sharing one count and one method mutex; different
// pointer objects of a family may be used on different threads, one pointer object may not.
#pragma once

#include <cstdint>

#include "standard/CException.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"

namespace qelm {

template <class T, template <class> class Own, template <class> class MLock,
          template <class> class OLock, template <class> class Copy,
          template <class, class> class Proxy, class Word>
class CGeneralPtr : protected Own<T>, protected MLock<T>, protected OLock<T>, protected Copy<T> {
 public:
  using element_type = T;
  using ProxyType = Proxy<T, MLock<T>>;

  /// Empty: no pointee, no count, no mutex.
  CGeneralPtr() = default;
  /// Starts a family: a count of 1 and, when the policy locks methods, a new mutex; with an
  /// object lock the pointee's lock is acquired. Null gives an empty pointer.
  explicit CGeneralPtr(T* pointee)
      : Own<T>(pointee), MLock<T>(pointee), OLock<T>(pointee), Copy<T>() {
    _attach(pointee);
  }
  /// Joins `other`'s family: the count rises by 1 (nothing for an empty `other`).
  CGeneralPtr(const CGeneralPtr& other)
      : Own<T>(other), MLock<T>(other), OLock<T>(other), Copy<T>(other) {
    _attach(other._pointee);
  }
  /// Releases: the family's last pointer frees count and mutex and, when owning, deletes the
  /// pointee.
  virtual ~CGeneralPtr() { _release(); }

  /// Leaves this pointer's family and joins `other`'s. When both hold the same pointee
  /// (self-assignment included) nothing changes, not even a count.
  CGeneralPtr& operator=(const CGeneralPtr& other) {
    if (other._pointee == _pointee) return *this;
    _release();
    Own<T>::operator=(other);
    MLock<T>::operator=(other);
    OLock<T>::operator=(other);
    _attach(other._pointee);
    return *this;
  }
  /// Leaves this pointer's family and starts a new one for `pointee` (null leaves the pointer
  /// empty). The address the pointer already holds changes nothing: releasing first would let
  /// an owning family delete the object it is about to take.
  CGeneralPtr& operator=(T* pointee) {
    if (pointee == _pointee) return *this;
    _release();
    Own<T>::operator=(pointee);
    MLock<T>::operator=(pointee);
    OLock<T>::operator=(pointee);
    _attach(pointee);
    return *this;
  }

  /// A proxy that holds the method lock until the end of the full expression.
  /// Throws "Cannot dereference pointer." / "Pointee is null." on an empty pointer (unchanged).
  virtual ProxyType operator*() {
    if (_pointee == nullptr) _throwNull(this, "CGeneralPtr::operator*");
    return MLock<T>::template makeProxy<Proxy>();
  }
  /// Read-only access through the proxy's read-only accessors; throws as above.
  virtual const ProxyType operator*() const {
    if (_pointee == nullptr) _throwNull(this, "CGeneralPtr::operator*");
    return MLock<T>::template makeProxy<Proxy>();
  }
  /// Member access under the method lock for the full expression; throws as above.
  virtual ProxyType operator->() {
    if (_pointee == nullptr) _throwNull(this, "CGeneralPtr::operator->");
    return MLock<T>::template makeProxy<Proxy>();
  }
  virtual const ProxyType operator->() const {
    if (_pointee == nullptr) _throwNull(this, "CGeneralPtr::operator->");
    return MLock<T>::template makeProxy<Proxy>();
  }

  bool isNull() const { return _pointee == nullptr; }
  bool isValid() const { return _pointee != nullptr; }
  /// The pointee without proxy and without lock.
  T* get() const { return _pointee; }

  /// Compares pointees only: separately made families of one address are equal.
  bool operator==(const CGeneralPtr& other) const { return _pointee == other._pointee; }
  bool operator!=(const CGeneralPtr& other) const { return _pointee != other._pointee; }

  /// Exchanges pointee, family (count and mutex) and held object locks with `other`; no count
  /// changes. With an object lock both pointers must belong to the calling thread.
  void swap(CGeneralPtr& other) {
    _swapBase<Own<T>>(other);
    _swapBase<MLock<T>>(other);
    _swapBase<OLock<T>>(other);
    T* pointee = _pointee;
    _pointee = other._pointee;
    other._pointee = pointee;
  }

 private:
  void _attach(T* pointee) {
    _pointee = pointee;
    if (pointee == nullptr) return;
    Own<T>::_increment();
    OLock<T>::lock();
  }

  // Clears _pointee only when it deletes it; every caller follows with destruction or with an
  // assignment that sets it anew.
  void _release() {
    if (_pointee == nullptr) return;
    OLock<T>::unlock();
    if (Own<T>::_decrement() != 0) return;
    Own<T>::_freeCount();
    MLock<T>::_freeLock();
    if (!Own<T>::isOwner()) return;
    T* doomed = _pointee;
    _pointee = nullptr;
    delete doomed;
  }

  template <class Base>
  void _swapBase(CGeneralPtr& other) {
    Base& mine = *this;
    Base& theirs = other;
    Base kept(mine);
    mine = theirs;
    theirs = kept;
  }

  template <class Self>
  [[noreturn]] static void _throwNull(Self* self, const char* function) {
    throwException(CThrowSite{__FILE__, __LINE__, function, Word::word}, originOf(self), self, 0,
                   CException::severityError, CMessage("Cannot dereference pointer.", Word::word),
                   CMessage("Pointee is null.", Word::word));
  }

  T* _pointee = nullptr;
};

}  // namespace qelm
