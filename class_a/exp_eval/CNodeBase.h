// A node of a compiled expression's syntax tree: a value and the evaluator whose functions the
// tree calls. `interpret` computes the value from the node's children; a node keeps the value of
// its last interpretation, so one tree must not be interpreted on two threads at once. Nodes are
// never copied; an inner node owns its children.
#pragma once

#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"
#include "standard/CSTOwnerPolicy.h"
#include "standard/CVariant.h"

#include <string>

namespace qelm {

class CExpEval;

class CNodeBase {
 public:
  /// Recomputes the value. Returns false only when a child returned false; failures are thrown
  /// as CException and leave the values set so far as they are.
  virtual bool interpret() = 0;
  virtual ~CNodeBase();

  /// No evaluator, empty value.
  CNodeBase() = default;
  /// `evaluator` is not owned.
  explicit CNodeBase(CExpEval* evaluator) : _evaluator(evaluator) {}
  CNodeBase(const CNodeBase&) = delete;
  CNodeBase& operator=(const CNodeBase&) = delete;

  const CVariant& value() const { return _value; }
  /// Clears the value, then copies `value` into it.
  void setValue(const CVariant& value);
  /// Copies `value` over the present one.
  void assignValue(const CVariant& value) { _value = value; }
  CExpEval* evaluator() const { return _evaluator; }
  void setEvaluator(CExpEval* evaluator) { _evaluator = evaluator; }
  /// The node's run-time class name ("qelm::CAndExprNode").
  std::string className() const;

 private:
  CVariant _value;
  CExpEval* _evaluator = nullptr;  // not owned
};

/// A root of a compiled tree: owned, counted on one thread, no locks.
using CNodePtr = CGeneralPtr<CNodeBase, CSTOwnerPolicy, CNoMethodLockPolicy, CNoObjectLockPolicy,
                             CConstructorDeepCopyPolicy, CLockProxy, CWordExpEval>;

}  // namespace qelm
