// The interface of a per-thread stack of caught exceptions; the application services implement
// it. Exceptions arrive through CException::notify as shared heap copies, oldest (innermost)
// first. One thread uses a facade; the shared pointers count across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CException.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"

namespace qelm {

/// A caught exception as the facades keep it: owned, counted across threads, no locks.
using CExceptionPtr = CGeneralPtr<CException, CMTOwnerPolicy, CNoMethodLockPolicy,
                                  CNoObjectLockPolicy, CConstructorDeepCopyPolicy, CLockProxy,
                                  CWordExtended>;

class CIExceptionFacade {
 public:
  using Stack = std::list<CExceptionPtr>;

  virtual ~CIExceptionFacade();

  /// Appends `exception` as the newest entry, sharing it. A push that makes the stack hold more
  /// than 25 entries writes a notice to the log and flushes. Throws what the log throws.
  virtual void push(CExceptionPtr exception) = 0;
  /// Empties the stack without writing.
  virtual void clear() = 0;
  /// The newest entry's severity bits. Throws on an empty stack.
  virtual int32_t severity() const = 0;
  /// Every entry's report text, oldest first, joined by " / "; "" for an empty stack.
  virtual std::string text() const = 0;
  /// The oldest entry's headline with the newest entry's reason; "<No data>" when empty.
  virtual std::string describe() const = 0;
  /// Writes the stack to the log, then empties it.
  virtual void flush() = 0;
  virtual size_t count() const = 0;
  /// The oldest entry. Throws on an empty stack.
  virtual const CException& inner() const = 0;
  /// The newest entry. Throws on an empty stack.
  virtual const CException& outer() const = 0;
  virtual Stack& stack() = 0;
  virtual const Stack& stack() const = 0;
};

}  // namespace qelm
