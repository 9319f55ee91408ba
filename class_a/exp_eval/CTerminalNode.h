// The leaves of a syntax tree: one class per variant type, each holding the operand value it was
// built with. Interpreting a leaf succeeds and changes nothing.
#pragma once

#include "exp_eval/CNodeBase.h"

namespace qelm {

class CTerminalNode : public CNodeBase {
 public:
  explicit CTerminalNode(CExpEval* evaluator) : CNodeBase(evaluator) {}
  ~CTerminalNode() override = default;
};

// One leaf class per type code, 0 to 8, in code order.
#define QELM_TERMINAL_NODE(name)                                     \
  class name : public CTerminalNode {                                \
   public:                                                           \
    explicit name(CExpEval* evaluator) : CTerminalNode(evaluator) {} \
    bool interpret() override { return true; }                       \
  };

QELM_TERMINAL_NODE(CUnknownTermNode)
QELM_TERMINAL_NODE(CIPAddressTermNode)
QELM_TERMINAL_NODE(CBooleanTermNode)
QELM_TERMINAL_NODE(CTimeTermNode)
QELM_TERMINAL_NODE(CStringTermNode)
QELM_TERMINAL_NODE(CHexStoreTermNode)
QELM_TERMINAL_NODE(CIntegerTermNode)
QELM_TERMINAL_NODE(CEndpointTermNode)
QELM_TERMINAL_NODE(CUIntegerTermNode)

#undef QELM_TERMINAL_NODE

}  // namespace qelm
