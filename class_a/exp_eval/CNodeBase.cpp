/*
 * Node members kept out of line: setValue clears before copying, and className reads the dynamic
 * type.
 */
#include "exp_eval/CNodeBase.h"

#include "standard/CThrow.h"

#include <typeinfo>

namespace qelm {

CNodeBase::~CNodeBase() = default;

void CNodeBase::setValue(const CVariant& value) {
  _value.clear();
  _value = value;
}

std::string CNodeBase::className() const { return demangledName(typeid(*this)); }

}  // namespace qelm
