// A scoped lock over anything with acquire() and release(): qelm::CMutex, qelm::CNRMutex or
// ACE_Token (acquired without a time-out). The results of both calls are ignored.
#pragma once

namespace qelm {

template <class M>
class CGuard {
 public:
  /// Acquires `lock`, waiting without time limit; the lock must outlive the guard.
  explicit CGuard(M& lock) : _lock(&lock) { _lock->acquire(); }
  /// Releases the lock once, also when the scope is left by an exception.
  virtual ~CGuard() { _lock->release(); }

  CGuard(const CGuard&) = delete;
  CGuard& operator=(const CGuard&) = delete;

 private:
  M* _lock;
};

}  // namespace qelm
