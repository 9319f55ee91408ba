// The one place where a built-in evaluates a text as a nested expression (EVAL, and VALUE's
// bracketed values).
#include "exp_eval/CBuiltinCall.h"

namespace qelm {

// NESTED-EVALUATION: expressions cannot be compiled in this build yet, so a nested evaluation
// fails with the built-in's headline. Compiling and running `text` through a `CExpression` of
// `evaluator`, counted against the thread's nesting budget, goes here.
void appendNestedResult(CExpEval* /*evaluator*/, const CBuiltinCall& call,
                        const std::string& /*text*/, CMultiVariant& /*into*/) {
  call.fail(CMessage("Not available in this build."));
}

}  // namespace qelm
