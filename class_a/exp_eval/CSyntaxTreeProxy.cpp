/*
 * Wraps each node on a factory's parse stack in a shared node pointer and marks the factory as
 * adopted, so the roots own the nodes. Copy-assignment builds a full copy first and swaps with it,
 * so self-assignment keeps everything. A lookup of a missing index throws, and result collection
 * goes to the factory.
 */
#include "exp_eval/CSyntaxTreeProxy.h"

#include "standard/CThrow.h"

#include <cassert>
#include <utility>

namespace qelm {

CSyntaxTreeProxy::CSyntaxTreeProxy(CNodeFactoryPtr factory, CTokenList tokens)
    : _tokens(std::move(tokens)), _factory(factory) {
  CNodeBaseFactory* builder = _factory.get();
  if (builder == nullptr) return;
  // From here on the roots own the nodes; the factory only lists them.
  assert(!builder->_adopted && "a factory's nodes have one owner");
  builder->_adopted = true;
  const CParseStack& stack = builder->stack();
  int32_t index = 0;
  // The reverse walk starts at the stack's top, so with "1 + 2, 5" the node for 5 becomes root 0.
  for (auto node = stack.rbegin(); node != stack.rend(); ++node) {
    _roots.emplace(index++, CNodePtr(*node));
  }
}

CSyntaxTreeProxy& CSyntaxTreeProxy::operator=(const CSyntaxTreeProxy& other) {
  CSyntaxTreeProxy copy(other);
  _roots.swap(copy._roots);
  _tokens.swap(copy._tokens);
  _factory.swap(copy._factory);
  return *this;
}

CSyntaxTreeProxy::~CSyntaxTreeProxy() {
  _roots.clear();
  _factory = nullptr;
  _tokens.clear();
}

CNodePtr CSyntaxTreeProxy::findElement(int32_t index) const {
  const auto root = _roots.find(index);
  if (root == _roots.end()) {
    QELM_THROW("CSyntaxTreeProxy::findElement",
               CMessage("Unable to find parse element with index %1.") << index,
               CMessage("Element does not exist."));
  }
  return root->second;
}

void CSyntaxTreeProxy::collectResults(CMultiVariant& results) const {
  _factory->collectResults(results);
}

}  // namespace qelm
