/*
 * Out-of-line CObject defaults: className from originOf(this), and the C-text set and toText
 * forward to the virtual text pair.
 */
#include "standard/CObject.h"

#include "standard/CThrow.h"

namespace qelm {

CObject::~CObject() = default;

std::string CObject::className() const { return originOf(this); }

void CObject::set(const char* text) { set(std::string(text)); }

std::string CObject::toText() const { return string(); }

}  // namespace qelm
