// Reference counting for pointers that stay on one thread: a bare heap integer without lock,
// shared by one family of pointers; the family's last release deletes the pointee.
#pragma once

#include <cstdint>

namespace qelm {

template <class T>
class CSTOwnerPolicy {
 public:
  /// No pointee, no count.
  CSTOwnerPolicy() = default;
  /// A new count at 0 when `pointee` is not null (attaching raises it), else none.
  explicit CSTOwnerPolicy(T* pointee)
      : _pointee(pointee), _count(pointee != nullptr ? new int32_t(0) : nullptr) {}
  /// Shares the other's count without counting.
  CSTOwnerPolicy(const CSTOwnerPolicy&) = default;
  CSTOwnerPolicy& operator=(const CSTOwnerPolicy&) = default;
  /// As construction from `pointee`; the old count is left alone.
  CSTOwnerPolicy& operator=(T* pointee) { return *this = CSTOwnerPolicy(pointee); }
  /// Touches neither count nor pointee: freeing is the pointer's release.
  virtual ~CSTOwnerPolicy() = default;

  /// Needs a count.
  void _increment() { ++*_count; }
  /// Returns the new value. Needs a count.
  int32_t _decrement() { return --*_count; }
  /// Frees the count when there is one; the policy is left without.
  void _freeCount() {
    delete _count;
    _count = nullptr;
  }
  bool isOwner() const { return true; }

 protected:
  T* _pointee = nullptr;
  int32_t* _count = nullptr;  // shared by the family; null without pointee
};

}  // namespace qelm
