// Reference counting for pointers that several threads copy and release: the count lives in a
// heap record with its own non-recursive lock, shared by one family of pointers (those copied
// from one construction). The policy only counts; the pointer decides when to free and delete.
#pragma once

#include <cstdint>

#include "standard/CGuard.h"
#include "standard/CNRMutex.h"

namespace qelm {

/// `Owner` 1 makes the last release delete the pointee, 0 leaves it to its owner elsewhere.
template <class T, int Owner>
class CLockedOwnershipPolicy {
 public:
  /// No pointee, no count record.
  CLockedOwnershipPolicy() = default;
  /// A new count record at 0 when `pointee` is not null (attaching raises it), else none.
  explicit CLockedOwnershipPolicy(T* pointee)
      : _pointee(pointee), _count(pointee != nullptr ? _initCount() : nullptr) {}
  /// Shares the other's record without counting.
  CLockedOwnershipPolicy(const CLockedOwnershipPolicy&) = default;
  CLockedOwnershipPolicy& operator=(const CLockedOwnershipPolicy&) = default;
  /// As construction from `pointee`: a new record when it is not null. The old record is left
  /// alone; whoever released it has freed it, or other pointers still hold it.
  CLockedOwnershipPolicy& operator=(T* pointee) { return *this = CLockedOwnershipPolicy(pointee); }
  /// Touches neither count nor pointee: freeing is the pointer's release.
  virtual ~CLockedOwnershipPolicy() = default;

  /// Adds one under the record's lock. Needs a record.
  void _increment() {
    CGuard<CNRMutex> guard(_count->lock);
    ++_count->count;
  }
  /// Subtracts one and returns the new value, both under the record's lock, so that exactly one
  /// release of a family sees 0. Needs a record.
  int32_t _decrement() {
    CGuard<CNRMutex> guard(_count->lock);
    return --_count->count;
  }
  /// Frees the record when there is one; the policy is left without.
  void _freeCount() {
    if (_count != nullptr) _destroyCount(_count);
    _count = nullptr;
  }
  bool isOwner() const { return Owner != 0; }

 protected:
  struct CountRecord {
    int32_t count = 0;
    CNRMutex lock;  // taken for every change of count
  };

  static CountRecord* _initCount() { return new CountRecord(); }
  static void _destroyCount(CountRecord* record) { delete record; }

  T* _pointee = nullptr;
  CountRecord* _count = nullptr;  // shared by the family; null without pointee
};

/// Counts across threads and deletes the pointee with the family's last pointer.
template <class T>
class CMTOwnerPolicy : public CLockedOwnershipPolicy<T, 1> {
 public:
  using CLockedOwnershipPolicy<T, 1>::CLockedOwnershipPolicy;
  using CLockedOwnershipPolicy<T, 1>::operator=;
};

/// Counts across threads and never deletes the pointee.
template <class T>
class CMTNotOwnerPolicy : public CLockedOwnershipPolicy<T, 0> {
 public:
  using CLockedOwnershipPolicy<T, 0>::CLockedOwnershipPolicy;
  using CLockedOwnershipPolicy<T, 0>::operator=;
};

}  // namespace qelm
