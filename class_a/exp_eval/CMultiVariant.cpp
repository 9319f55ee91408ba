/*
 * Out-of-line members of the value list: back() asserts the list is not empty, pop_back() ignores
 * an empty list, and append() copies another list's values in order, counting first so that a list
 * can append itself.
 */
#include "exp_eval/CMultiVariant.h"

#include <cassert>

namespace qelm {

CMultiVariant::~CMultiVariant() = default;

CVariant& CMultiVariant::back() {
  assert(!_values.empty() && "callers test empty() first");
  return _values.back();
}

const CVariant& CMultiVariant::back() const {
  assert(!_values.empty() && "callers test empty() first");
  return _values.back();
}

void CMultiVariant::pop_back() {
  if (!_values.empty()) _values.pop_back();
}

void CMultiVariant::append(const CMultiVariant& other) {
  // Counted, so that appending a list to itself copies it once.
  const size_t count = other._values.size();
  auto value = other._values.begin();
  for (size_t i = 0; i < count; ++i, ++value) _values.push_back(*value);
}

}  // namespace qelm
