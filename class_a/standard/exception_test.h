// Test helpers: what an action throws, as text or as the exception itself.
#pragma once

#include <functional>
#include <string>

#include "standard/CException.h"

namespace qelm {
namespace testing {

/// The report of the exception `action` throws ("headline (reason)"), or "no exception".
inline std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CException& e) {
    return e.report();
  }
  return "no exception";
}

/// The exception `action` throws; a default exception (empty function) when it throws none.
inline CException exceptionOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CException& e) {
    return e;
  }
  return CException();
}

}  // namespace testing
}  // namespace qelm
