// An ordered list of values: the result of every evaluation and the argument list of every
// named function (whose last value is the call's first argument). Copies are deep; no lock.
#pragma once

#include "standard/CVariant.h"

#include <cstddef>
#include <list>

namespace qelm {

class CMultiVariant {
 public:
  // A linked list: most lists are built, read once and dropped, and hold a value or two, so
  // one allocation per value is cheaper than a deque's block map and spare block (a variant
  // is too large to share a block with another), which it allocates even when empty.
  using Values = std::list<CVariant>;
  using iterator = Values::iterator;
  using const_iterator = Values::const_iterator;
  using reverse_iterator = Values::reverse_iterator;
  using const_reverse_iterator = Values::const_reverse_iterator;

  CMultiVariant() = default;
  CMultiVariant(const CMultiVariant& other) = default;
  CMultiVariant& operator=(const CMultiVariant& other) = default;
  virtual ~CMultiVariant();

  bool empty() const { return _values.empty(); }
  size_t size() const { return _values.size(); }
  /// The last value; the list must not be empty.
  CVariant& back();
  const CVariant& back() const;
  void push_back(const CVariant& value) { _values.push_back(value); }
  /// Removes the last value; an empty list stays empty.
  void pop_back();
  void clear() { _values.clear(); }
  /// Appends copies of the other list's values in its order (the list itself may be given).
  void append(const CMultiVariant& other);

  iterator begin() { return _values.begin(); }
  const_iterator begin() const { return _values.begin(); }
  iterator end() { return _values.end(); }
  const_iterator end() const { return _values.end(); }
  reverse_iterator rbegin() { return _values.rbegin(); }
  const_reverse_iterator rbegin() const { return _values.rbegin(); }
  reverse_iterator rend() { return _values.rend(); }
  const_reverse_iterator rend() const { return _values.rend(); }

 private:
  Values _values;
};

}  // namespace qelm
