// The calling thread's stack of caught exceptions, innermost (oldest) first. One per thread, no
// lock; the controller hands out each thread's own. At most 25 entries stay between flushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "standard/CIExceptionFacade.h"

class CMasterController;

class CExceptionFacade : public qelm::CIExceptionFacade {
 public:
  /// Empty; `owner` gives the log and must outlive the facade.
  explicit CExceptionFacade(CMasterController* owner);
  /// The same owner and a list whose entries share their exceptions with the other's.
  CExceptionFacade(const CExceptionFacade& other) = default;
  CExceptionFacade& operator=(const CExceptionFacade& other) = default;
  /// Drops the entries without writing them.
  ~CExceptionFacade() override;

  /// Appends the entry. The push that makes 26 entries writes "The exception stack is exhausted.
  /// The next %1 message(s) are from the exception stack." at error severity, then flushes.
  /// A push made while the notice is being written (by a failing target) goes onto a stack of
  /// its own and is written after the announced entries.
  void push(qelm::CExceptionPtr exception) override;
  void clear() override;
  /// The newest entry's severity. Throws "Cannot compute exception severity." when empty.
  int32_t severity() const override;
  /// Every entry's report, oldest first, joined by " / "; "" when empty.
  std::string text() const override;
  /// The report of the oldest entry with the newest entry's reason; "<No data>" when empty.
  std::string describe() const override;
  /// Hands the entries to the owner's log and empties the stack. The entries leave the stack
  /// before they are written, so a flush that the writing causes (a failing log target) writes
  /// only what was pushed meanwhile. When the log throws, the entries are back on the stack.
  void flush() override;
  size_t count() const override { return _stack.size(); }
  /// Throws "Cannot retrieve inner exception." when empty.
  const qelm::CException& inner() const override;
  /// Throws "Cannot retrieve outer exception." when empty.
  const qelm::CException& outer() const override;
  Stack& stack() override { return _stack; }
  const Stack& stack() const override { return _stack; }

 private:
  CMasterController* _owner;  // not owned
  Stack _stack;
};
