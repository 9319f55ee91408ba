// Fuzz target "expression": the input, as text, through the expression language twice: through
// the programs' evaluator (the controller's, which takes a single operand only) and through an
// evaluator with whole expressions on, the real built-in functions and two test functions, "ARGS"
// (returns its arguments) and "NONE" (returns nothing). Each compiles the text, executes the tree
// in both forms twice each, and assigns, evaluates, prints and compares an expression object of
// it. One controller serves the whole process, as in the programs; its configuration holds a
// shared key, so the cipher built-ins encipher with it.
//
// The built-ins that would sleep, print, read files or the clock answer from fixed stubs
// instead, so that runs stay fast, hermetic and repeatable: VALUE looks its key up in a value
// file held in memory (whose bracketed entries, one naming itself, nest through the real nested
// evaluation), FILE.EXISTS knows one path, USLEEP does not sleep, PRINT writes nothing, and DATE,
// TIME, DAY, MONTH, YEAR and TIME.UTC read one fixed moment.
//
// Checked: nothing but CException leaves the language; the depth budget is whole again after
// every input; the programs' evaluator builds at most one root, and executes it to one value;
// with whole expressions on, an execution gives one value per root; both forms and both runs of
// one tree agree in outcome, types and texts; a text the programs' evaluator takes gives the
// same value with whole expressions on; an expression object equals its copy and its two
// evaluations agree.
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CDepthBudget.h"
#include "exp_eval/CExpEval.h"
#include "exp_eval/CExpression.h"
#include "exp_eval/CFullExpEval_test.h"
#include "extended/CClientController.h"
#include "extended/CConfig.h"
#include "extended/CExceptionFacade.h"
#include "fuzz/fuzz_check.h"
#include "standard/qelm_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using qelm::CException;
using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CVariant;

// The site that the stubs' own failures name.
const qelm::CThrowSite kStubSite{__FILE__, __LINE__, "fuzz::stub", "exp_eval"};

// The value file that VALUE reads, whatever file it is given: key, value text.
const char* const kValueFile[][2] = {
    {"port", " 69 "},
    {"name", ""},
    {"expr", "[1 + 2]"},
    {"list", "[1, 'b']"},
    {"self", "[$VALUE('values', 'self')]"},
    {"eval", "[$EVAL('[$VALUE(\"values\", \"expr\") * 2]')]"},
    {"bad", "[1 +]"},
};

void fixedValue(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  qelm::CBuiltinCall call(kStubSite, "VALUE", arguments);
  call.next();
  const std::string key = call.next().string();
  call.end();
  for (const auto& entry : kValueFile) {
    if (key != entry[0]) continue;
    qelm::appendFoundValue(evaluator, call, key, entry[1], result);
    return;
  }
}

void fixedFileExists(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  qelm::CBuiltinCall call(kStubSite, "FILE.EXISTS", arguments);
  const std::string path = call.next().string();
  call.end();
  result.push_back(CVariant(path == "present"));
}

void noSleep(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  qelm::CBuiltinCall call(kStubSite, "USLEEP", arguments);
  call.next().integer();
  call.end();
  result.push_back(CVariant(true));
}

// The clock built-ins at one moment: the "integer" form a number, any other a text.
struct FixedClock {
  const char* name;
  const char* text;
  int64_t number;
};
const FixedClock kClock[] = {
    {"DATE", "02-29-24", 20240229}, {"TIME", "12:30:00", 1230}, {"DAY", "Thursday", 29},
    {"MONTH", "February", 2},       {"YEAR", "2024", 2024},
};

template <size_t kIndex>
void fixedClock(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  const FixedClock& clock = kClock[kIndex];
  qelm::CBuiltinCall call(kStubSite, clock.name, arguments);
  const bool integer = call.hasMore() && equal_nocase(call.next().string(), "integer");
  call.end();
  result.push_back(integer ? CVariant(clock.number)
                           : CVariant(static_cast<int>(CVariantType::kString), clock.text));
}

void fixedTimeUtc(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  qelm::CBuiltinCall call(kStubSite, "TIME.UTC", arguments);
  call.end();
  result.push_back(CVariant(qelm::CTimeT(1709209800)));
}

struct Context {
  CClientController controller;
  qelm::testing::CFullExpEval full{&controller};
  Context() {
    controller.config()->set("system.shared_key", "F0-E1-D2-C3");
    full.registerFunction("VALUE", &fixedValue);
    full.registerFunction("FILE.EXISTS", &fixedFileExists);
    full.registerFunction("USLEEP", &noSleep);
    // DEFAULT yields what PRINT yields, without writing.
    full.registerFunction("PRINT", &CExpEval::_default);
    full.registerFunction("DATE", &fixedClock<0>);
    full.registerFunction("TIME", &fixedClock<1>);
    full.registerFunction("DAY", &fixedClock<2>);
    full.registerFunction("MONTH", &fixedClock<3>);
    full.registerFunction("YEAR", &fixedClock<4>);
    full.registerFunction("TIME.UTC", &fixedTimeUtc);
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
  // one input's failures do not reach the log (by the facade's flush) during another's.
  shared.controller.getExceptionFacade()->clear();
  return 0;
}
