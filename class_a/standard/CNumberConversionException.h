// The failure of a number conversion: a plain CException by another type, so that a caller may
// tell a malformed number from other failures. Handlers usually catch it as CException; a clone
// (as handed on through notify) is a plain CException.
#pragma once

#include "standard/CException.h"

namespace qelm {

class CNumberConversionException : public CException {
 public:
  CNumberConversionException() = default;
  /// A copy of every field of `other`.
  explicit CNumberConversionException(const CException& other);
  CNumberConversionException(const CNumberConversionException&) = default;
  CNumberConversionException& operator=(const CNumberConversionException&) = default;
  ~CNumberConversionException() override;
};

}  // namespace qelm
