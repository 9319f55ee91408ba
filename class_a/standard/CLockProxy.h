// The access object of qelm::CGeneralPtr: lives for one full expression and holds the pointer
// family's method lock (when its policy P has one) from construction to destruction. It refers
// to the policy inside the pointer that made it, so it must not outlive that pointer.
#pragma once

namespace qelm {

template <class T, class P>
class CLockProxy {
 public:
  /// Takes the policy's method lock (waits without time limit; recursive on one thread).
  CLockProxy(T* pointee, const P* policy) : _pointee(pointee), _policy(policy) { _policy->lock(); }

  // Returned by value through guaranteed copy elision only: a proxy is never copied or moved,
  // so each lock is released exactly once.
  CLockProxy(const CLockProxy&) = delete;
  CLockProxy& operator=(const CLockProxy&) = delete;

  /// The pointee as an object: `const T& t = *ptr;`, `f(*ptr)`.
  virtual operator const T&() const { return *_pointee; }
  virtual operator T&() { return *_pointee; }
  /// Member access: `ptr->f()`.
  virtual const T* operator->() const { return _pointee; }
  virtual T* operator->() { return _pointee; }

  /// Releases the method lock.
  virtual ~CLockProxy() {
    _policy->unlock();
    _pointee = nullptr;
  }

 private:
  T* _pointee;
  const P* _policy;
};

}  // namespace qelm
