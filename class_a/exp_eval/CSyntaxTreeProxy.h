// One compiled expression: the roots of its syntax tree, the token list it was built from and
// the node factory whose parse stack lists the same roots. Root 0 is the top of that stack, the
// last sub-expression the tokens completed. Copies share roots and factory, so an execution
// through one copy changes what every copy reads. One thread at a time; no lock.
#pragma once

#include "exp_eval/CMultiVariant.h"
#include "exp_eval/CNodeBase.h"
#include "exp_eval/CNodeBaseFactory.h"
#include "exp_eval/CToken.h"

#include <cstdint>
#include <map>

namespace qelm {

class CSyntaxTreeProxy {
 public:
  /// No roots, no tokens, no factory.
  CSyntaxTreeProxy() = default;
  /// Keeps its own `tokens` (moved in where the caller has no further use for them), keeps
  /// `factory` and adopts every node on its stack as a root, numbered from the top of the stack;
  /// the stack is left as it is.
  CSyntaxTreeProxy(CNodeFactoryPtr factory, CTokenList tokens);
  /// Shares the roots and the factory, copies the tokens.
  CSyntaxTreeProxy(const CSyntaxTreeProxy& other) = default;
  CSyntaxTreeProxy& operator=(const CSyntaxTreeProxy& other);
  /// Releases the roots (the last holder deletes each with its subtree), then the factory, then
  /// the tokens.
  virtual ~CSyntaxTreeProxy();

  uint64_t size() const { return _roots.size(); }
  /// The root stored under `index`, shared. Throws "Unable to find parse element with index
  /// %1." / "Element does not exist." when there is none.
  CNodePtr findElement(int32_t index) const;
  CNodePtr find(int32_t index) { return findElement(index); }
  CNodePtr find(int32_t index) const { return findElement(index); }
  /// Clears `results`, then appends every root's value, root 0 first. Throws "Cannot
  /// dereference pointer." / "Pointee is null." on a proxy without factory.
  void collectResults(CMultiVariant& results) const;
  /// The tokens, last token first.
  const CTokenList& tokens() const { return _tokens; }

 private:
  std::map<int32_t, CNodePtr> _roots;
  CTokenList _tokens;
  CNodeFactoryPtr _factory;
};

/// A compiled expression as the evaluator hands it out: owned, counted on one thread, no locks.
/// Null is an invalid tree.
using CSyntaxTreePtr =
    CGeneralPtr<CSyntaxTreeProxy, CSTOwnerPolicy, CNoMethodLockPolicy, CNoObjectLockPolicy,
                CConstructorDeepCopyPolicy, CLockProxy, CWordExpEval>;

}  // namespace qelm
