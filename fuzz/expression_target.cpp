// Fuzz target "expression": the input, as text, through the expression language twice: through
// the programs' evaluator (the controller's, which takes a single operand only) and through an
// evaluator with whole expressions on and two test functions, "ARGS" (returns its arguments) and
// "NONE" (returns nothing). Each compiles the text, executes the tree in both forms twice each,
// and assigns, evaluates, prints and compares an expression object of it. One controller serves
// the whole process, as in the programs.
//
// Checked: nothing but CException leaves the language; the depth budget is whole again after
// every input; the programs' evaluator builds at most one root, and executes it to one value;
// with whole expressions on, an execution gives one value per root; both forms and both runs of
// one tree agree in outcome, types and texts; a text the programs' evaluator takes gives the
// same value with whole expressions on; an expression object equals its copy and its two
// evaluations agree.
#include "exp_eval/CDepthBudget.h"
#include "exp_eval/CExpEval.h"
#include "exp_eval/CExpression.h"
#include "exp_eval/CFullExpEval_test.h"
#include "extended/CClientController.h"
#include "extended/CExceptionFacade.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using qelm::CException;
using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CVariant;

// Built-ins that sleep, print, log, read files or the clock, or keep cipher state between calls:
// the fuzzing evaluator answers them with "ARGS", so that runs stay fast, hermetic and
// repeatable.
const char* const kWorldlyBuiltins[] = {
    "USLEEP",
    "PRINT",
    "LOG",
    "FILE.EXISTS",
    "VALUE",
    "DATE",
    "TIME",
    "DAY",
    "MONTH",
    "YEAR",
    "TIME.UTC",
    "TIME.FORMAT.UTC",
    "TIME.FORMAT.LOCAL",
    "ENCRYPT",
    "SENCRYPT",
    "DECRYPT",
    "SDECRYPT",
};

struct Context {
  CClientController controller;
  qelm::testing::CFullExpEval full{&controller};
  Context() {
    for (const char* name : kWorldlyBuiltins) {
      full.registerFunction(name, &qelm::testing::CFullExpEval::returnArguments);
    }
  }
};

Context& context() {
  static Context* shared = new Context;  // lives until the process ends, as in the programs
  return *shared;
}

// A value as type and text; a value whose text cannot be made shows the failure instead.
std::string shown(const CVariant& value) {
  std::string text;
  try {
    text = value.string();
  } catch (const CException& e) {
    text = "<" + e.report() + ">";
  }
  return std::to_string(value.type().value()) + ":" + text;
}

std::string shown(const CMultiVariant& values) {
  std::string text;
  for (const CVariant& value : values) text += shown(value) + "|";
  return text;
}

// What one step gave: its values as text, or its failure's report.
struct Outcome {
  bool ok = false;
  std::string text;
};

template <class Step>
Outcome attempt(Step step) {
  Outcome outcome;
  try {
    outcome.text = step();
    outcome.ok = true;
  } catch (const CException& e) {
    outcome.text = e.report();
  } catch (...) {
    FUZZ_CHECK(!"only CException leaves the expression language");
  }
  FUZZ_CHECK(qelm::CDepthBudget::held() == 0);
  return outcome;
}

// Compiles and executes `text`; returns the single value's outcome.
Outcome evaluate(CExpEval& evaluator, const std::string& text, bool whole) {
  qelm::CSyntaxTreePtr tree;
  const Outcome compiled = attempt([&] {
    tree = evaluator.compile(text);
    return std::string();
  });
  if (!compiled.ok) return compiled;
  const uint64_t roots = tree.get()->size();
  if (!whole) FUZZ_CHECK(roots <= 1);

  const auto list = [&] {
    CMultiVariant values;
    values.push_back(CVariant(true));  // replaced by a success
    evaluator.execute(values, tree);
    FUZZ_CHECK(values.size() == roots);
    return shown(values);
  };
  const auto single = [&] {
    CVariant value;
    evaluator.execute(value, tree);
    return shown(value) + "|";
  };
  const Outcome first = attempt(list);
  const Outcome second = attempt(list);
  const Outcome one = attempt(single);
  const Outcome again = attempt(single);
  FUZZ_CHECK(first.ok == second.ok && first.text == second.text);
  FUZZ_CHECK(one.ok == again.ok && one.text == again.text);
  FUZZ_CHECK(first.ok == one.ok);
  if (first.ok) {
    // The single value is the list's last.
    FUZZ_CHECK(first.text.size() >= one.text.size() &&
               first.text.compare(first.text.size() - one.text.size(), one.text.size(), one.text) ==
                   0);
    if (!whole) FUZZ_CHECK(first.text == one.text);
  }
  return one;
}

void expressionObject(CExpEval& evaluator, const std::string& text) {
  qelm::CExpression expression(&evaluator);
  const Outcome assigned = attempt([&] {
    expression = text;
    return std::string();
  });
  FUZZ_CHECK(expression.text() == text);
  if (!assigned.ok) return;
  const Outcome first = attempt([&] { return shown(*expression); });
  qelm::CExpression copy(expression);
  const Outcome second = attempt([&] { return shown(*copy); });
  FUZZ_CHECK(first.ok == second.ok && first.text == second.text);
  if (expression.tree().isNull()) return;
  const Outcome printed = attempt([&] { return expression.toString(); });
  FUZZ_CHECK(printed.ok);
  const Outcome equal = attempt([&] { return std::string(expression == copy ? "1" : "0"); });
  FUZZ_CHECK(equal.ok && equal.text == "1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Context& shared = context();
  CExpEval& programs = *shared.controller.expEval();

  const Outcome single = evaluate(programs, text, false);
  const Outcome whole = evaluate(shared.full, text, true);
  if (single.ok) FUZZ_CHECK(whole.ok && whole.text == single.text);

  expressionObject(programs, text);
  expressionObject(shared.full, text);
  // The expression objects handed their failures to this thread's facade. Dropped here, so that
  // the process does not carry them from input to input; the leak checker could not follow
  // them anyway (a message keeps its long texts' pointers unaligned in its argument buffer).
  shared.controller.getExceptionFacade()->clear();
  return 0;
}
