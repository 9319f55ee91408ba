// The node factory's parse stack: node pointers, the back being the top. It never deletes the
// nodes it holds; copies copy the pointers.
#pragma once

#include "exp_eval/CNodeBase.h"

#include <deque>

namespace qelm {

class CParseStack : public std::deque<CNodeBase*> {
 public:
  CParseStack() = default;
  CParseStack(const CParseStack&) = default;
  CParseStack& operator=(const CParseStack&) = default;
  virtual ~CParseStack();

  /// Puts `node` on top.
  void push(CNodeBase* node) { push_back(node); }
};

}  // namespace qelm
