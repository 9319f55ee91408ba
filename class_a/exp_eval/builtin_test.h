// Test helpers for the built-in functions: calls through the evaluator's dispatcher with
// argument lists built by hand, the way a call node fills them (first argument at the back).
#pragma once

#include "exp_eval/CExpEval.h"
#include "standard/variant_test.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace builtintest {

using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CVariant;

/// A string value holding `text` as it is (no trimming).
inline CVariant str(const std::string& text) {
  return CVariant(static_cast<int>(CVariantType::kString), text);
}
inline CVariant num(int64_t value) { return CVariant(value); }
inline CVariant bytes(const std::string& hex) { return CVariant(qelm::CHexStore(hex)); }

/// The argument list of a call with `arguments` in call order.
inline CMultiVariant argumentList(const std::vector<CVariant>& arguments) {
  CMultiVariant list;
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    list.push_back(*argument);
  }
  return list;
}

/// The whole result list of calling `name` with `arguments` in call order.
inline CMultiVariant call(CExpEval& evaluator, const std::string& name,
                          const std::vector<CVariant>& arguments) {
  CMultiVariant list = argumentList(arguments);
  CMultiVariant result;
  evaluator.callback(result, name, list);
  return result;
}

/// Each value of a list as "type/subtype:value", in list order.
inline std::vector<std::string> shownList(const CMultiVariant& list) {
  std::vector<std::string> shown;
  for (const CVariant& value : list) shown.push_back(qelm::testing::shown(value));
  return shown;
}

/// The call's value (the last of the result list) as "type/subtype:value"; "no value" when the
/// result list is empty.
inline std::string value(CExpEval& evaluator, const std::string& name,
                         const std::vector<CVariant>& arguments) {
  const CMultiVariant result = call(evaluator, name, arguments);
  return result.empty() ? "no value" : qelm::testing::shown(result.back());
}

/// What the call throws.
inline qelm::CException failure(CExpEval& evaluator, const std::string& name,
                                const std::vector<CVariant>& arguments) {
  return qelm::testing::exceptionOf([&] { call(evaluator, name, arguments); });
}

/// The report ("headline (reason)") of what the call throws, or "no exception".
inline std::string report(CExpEval& evaluator, const std::string& name,
                          const std::vector<CVariant>& arguments) {
  return qelm::testing::failureOf([&] { call(evaluator, name, arguments); });
}

/// The value of `text` compiled and executed by `evaluator` (the last value of its result list)
/// as "type/subtype:value", or the report ("headline (reason)") of its failure.
inline std::string textValue(CExpEval& evaluator, const std::string& text) {
  try {
    CVariant result;
    evaluator.execute(result, evaluator.compile(text));
    return qelm::testing::shown(result);
  } catch (const qelm::CException& e) {
    return e.report();
  }
}

/// The source line that the exception's file and line name, read from the source tree; "" when
/// that file has no such line.
inline std::string thrownFrom(const qelm::CException& e) {
  std::ifstream source(std::string(QELM_SOURCE_DIR) + "/" + e.file() + ".cpp");
  std::string line;
  for (int32_t n = 0; n < e.line(); ++n) {
    if (!std::getline(source, line)) return "";
  }
  return line;
}

/// Whether the exception's file and line point at the throw site of the built-in that its
/// function text names ("CExpEval::_mid" at QELM_BUILTIN_SITE(_mid)).
inline bool thrownAtOwnSite(const qelm::CException& e) {
  const std::string prefix = "CExpEval::";
  if (e.function().compare(0, prefix.size(), prefix) != 0) return false;
  const std::string site = "QELM_BUILTIN_SITE(" + e.function().substr(prefix.size()) + ")";
  return thrownFrom(e).find(site) != std::string::npos;
}

}  // namespace builtintest
