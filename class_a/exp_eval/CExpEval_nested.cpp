// The one place where a built-in evaluates a text as a nested expression (EVAL, and VALUE's
// bracketed values).
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CDepthBudget.h"
#include "exp_eval/CExpression.h"

#include <cstdint>

namespace qelm {

namespace {

// Nested evaluations the calling thread is inside. A value file whose line names itself
// (x=[$VALUE('f','x')]) or an EVAL of a text that evaluates itself would otherwise recurse until
// the depth budget runs out, hundreds of file reads and compilations later.
thread_local int32_t tNested = 0;

struct NestedEvaluation {
  NestedEvaluation() { ++tNested; }
  ~NestedEvaluation() { --tNested; }
  NestedEvaluation(const NestedEvaluation&) = delete;
  NestedEvaluation& operator=(const NestedEvaluation&) = delete;
};

// Out of line: this frame lies on the stack once per nesting, and a message's temporaries would
// widen it by kilobytes.
[[noreturn, gnu::noinline]] void nestsTooDeep(const CBuiltinCall& call) {
  call.fail(CMessage("Expressions nest more than %1 levels deep.") << kMostNestedEvaluations);
}

}  // namespace

void appendNestedResult(CExpEval* evaluator, const CBuiltinCall& call, const std::string& text,
                        CMultiVariant& into) {
  if (tNested >= kMostNestedEvaluations) nestsTooDeep(call);
  const NestedEvaluation nested;
  // The nested tree's levels count on top of the one this evaluation holds.
  const CDepthBudget level(call.function());
  CExpression expression(evaluator, text);
  into.append(*expression);
}

}  // namespace qelm
