#include "standard/CTimeT.h"

#include <limits>

#include "standard/CThrow.h"

namespace qelm {

void CTimeT::setNow() { _value = ::time(nullptr); }

CTimeT CTimeT::now() {
  CTimeT t;
  t.setNow();
  return t;
}

CTimeT CTimeT::operator/(const CTimeT& r) const {
  if (r._value == 0) {
    QELM_THROW("CTimeT::operator/", CMessage("Cannot divide time."), CMessage("Division by zero."));
  }
  if (r._value == -1 && _value == std::numeric_limits<time_t>::min()) {
    QELM_THROW("CTimeT::operator/", CMessage("Cannot divide time."), CMessage("Result overflows 64 bits."));
  }
  return CTimeT(_value / r._value);
}

}  // namespace qelm
