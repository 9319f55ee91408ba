// Walks the handlers bound in a registration policy's table, in table order, up to the used
// count at the moment the iterator is made.
#pragma once

#include <cstdint>

template <class Registration>
class CReactorRegistrationPolicyIterator {
 public:
  using HandlerPtr = typename Registration::HandlerPointer;

  explicit CReactorRegistrationPolicyIterator(Registration& registration)
      : _end(registration.usedCount()), _registration(&registration) {}
  virtual ~CReactorRegistrationPolicyIterator() = default;

  bool done() const { return _position >= _end; }
  /// The next bound handler, or a null pointer (and done) when none is left.
  HandlerPtr next() {
    while (_position < _end) {
      HandlerPtr handler = _registration->handlerAt(_position++);
      if (handler.isValid()) return handler;
    }
    return HandlerPtr();
  }

 private:
  int64_t _position = 0;
  int64_t _end;
  Registration* _registration;
};
