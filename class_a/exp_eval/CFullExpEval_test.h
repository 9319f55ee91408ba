// For tests and fuzzing only: an evaluator with whole expressions switched on (the library's
// evaluator never has them), and two functions to call from expressions: "ARGS" returns its
// arguments as it received them (the first one last) and "NONE" returns nothing.
#pragma once

#include "exp_eval/CExpEval.h"

namespace qelm {
namespace testing {

class CFullExpEval : public CExpEval {
 public:
  explicit CFullExpEval(CMasterController* controller = nullptr) : CExpEval(controller) {
    _expressions = true;
    registerFunction("ARGS", &returnArguments);
    registerFunction("NONE", &returnNothing);
  }

  static void returnArguments(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
    result = arguments;
  }
  static void returnNothing(CExpEval*, CMultiVariant&, CMultiVariant&) {}
};

}  // namespace testing
}  // namespace qelm
