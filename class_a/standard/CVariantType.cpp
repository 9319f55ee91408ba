/*
 * Keeps a variant type code within 0 to 8 by checking it at every construction and byte
 * assignment, so string() can index its table without a bounds test.
 */
#include "standard/CVariantType.h"

#include <cassert>

#include "standard/CThrow.h"

using qelm::CMessage;

CVariantType::CVariantType(int code) : _code(code) { _checkValidity(); }

CVariantType::CVariantType(unsigned char code) : _code(code) { _checkValidity(); }

CVariantType& CVariantType::operator=(unsigned char code) {
  // The old code is saved so that a refused assignment can restore it before rethrowing, leaving
  // the object holding a valid code.
  const int32_t previous = _code;
  _code = code;
  try {
    _checkValidity();
  } catch (...) {
    _code = previous;
    throw;
  }
  return *this;
}

std::string CVariantType::string() const {
  static const char* const names[] = {"unknown", "ip address",  "boolean",
                                      "time",    "string",      "byte sequence",
                                      "integer", "ip endpoint", "uinteger"};
  assert(_code >= 0 && _code <= 8 && "a type code is checked whenever it is set");
  return names[_code];
}

void CVariantType::_checkValidity() const {
  if (_code >= 0 && _code <= 8) return;
  QELM_THROW("CVariantType::_checkValidity",
             CMessage("Cannot set variant data type from value %1.")
                 << static_cast<uint32_t>(_code),
             CMessage("Illegal value."));
}
