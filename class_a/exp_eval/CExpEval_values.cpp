// The built-in functions for plain values and logic: UNKNOWN, DEFAULT, COND, IF, EVAL, PRINT,
// LOG, IP, IP.MAP, IP.UNMAP, BOOL, INT, BYTES, STR and TEXT.
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CExpEval.h"
#include "extended/CMasterController.h"
#include "extended/CSyncLog.h"
#include "standard/CException.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <string>

namespace qelm {

namespace {

// The call's value is the first argument: the argument list as it stands, or one empty value
// when there is none.
void resultIsTheArguments(CMultiVariant& result, const CMultiVariant& arguments) {
  if (arguments.empty()) {
    result.push_back(CVariant());
    return;
  }
  result = arguments;
}

// Converts the one argument to `type` (subtype general) before looking for a surplus one, so a
// failing conversion is reported first.
void convertOne(CBuiltinCall& call, CMultiVariant& result, CVariantType::Code type) {
  CVariant value = call.next();
  value.convert(type, CVariantSubType::kGeneral);
  call.end();
  result.push_back(value);
}

// Every argument converted to an ip address of the subtype's family.
void convertAddresses(CBuiltinCall& call, CMultiVariant& result, CVariantSubType::Code subType) {
  call.forEach([&](CVariant value) {
    value.convert(CVariantType::kIpAddress, subType);
    result.push_back(value);
  });
}

}  // namespace

void CExpEval::_unknown(CExpEval*, CMultiVariant& result, CMultiVariant&) {
  result.push_back(CVariant());
}

void CExpEval::_default(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  resultIsTheArguments(result, arguments);
}

void CExpEval::_cond(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_cond), "COND", arguments);
  while (call.hasMore()) {
    const CVariant candidate = call.next();
    if (candidate.boolean()) {
      result.push_back(candidate);
      return;
    }
  }
  result.push_back(CVariant());
}

void CExpEval::_if(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_if), "IF", arguments);
  CVariant condition = call.next(kClientWord);
  const CVariant ifTrue = call.next(kClientWord);
  const CVariant ifFalse = call.next(kClientWord);
  call.end(kClientWord);
  condition.convert(CVariantType::kBoolean, CVariantSubType::kGeneral);
  result.push_back(condition.boolean() ? ifTrue : ifFalse);
}

void CExpEval::_eval(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_eval), "EVAL", arguments);
  call.forEach(
      [&](const CVariant& text) { appendNestedResult(evaluator, call, text.string(), result); });
}

void CExpEval::_print(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  resultIsTheArguments(result, arguments);
  if (arguments.empty()) return;
  int number = 1;
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument, ++number) {
    std::cerr << "arg_num=" << number << std::endl;
    std::cerr << "type=" << argument->type().string() << std::endl;
    std::cerr << "value=" << argument->string() << std::endl;
  }
  std::cerr << std::endl;
}

void CExpEval::_log(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  resultIsTheArguments(result, arguments);
  if (arguments.empty()) return;
  std::string joined;
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    joined += argument->string();
  }
  // An evaluator made without a controller has no log to write to.
  CMasterController* controller = evaluator->controller();
  CSyncLog* log = controller != nullptr ? controller->log() : nullptr;
  if (log == nullptr) return;
  log->log(CException::severityAudit, CMessage(joined), 0);
}

void CExpEval::_ip(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_ip), "IP", arguments);
  CVariant value = call.next();
  CVariantSubType subType(CVariantSubType::kGeneral);
  if (call.hasMore()) {
    const int64_t addressType = call.next().integer();
    // A type beyond the int range must not wrap into a valid one: -1 is refused like any other.
    subType = CVariantSubType::type(
        addressType >= INT_MIN && addressType <= INT_MAX ? static_cast<int>(addressType) : -1);
  }
  call.end();
  value.convert(CVariantType::kIpAddress, subType);
  result.push_back(value);
}

void CExpEval::_map_address(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_map_address), "IP.MAP", arguments);
  convertAddresses(call, result, CVariantSubType::kIPv6);
}

void CExpEval::_unmap_address(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_unmap_address), "IP.UNMAP", arguments);
  convertAddresses(call, result, CVariantSubType::kIPv4);
}

void CExpEval::_bool(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_bool), "BOOL", arguments);
  convertOne(call, result, CVariantType::kBoolean);
}

void CExpEval::_int(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_int), "INT", arguments);
  convertOne(call, result, CVariantType::kInteger);
}

void CExpEval::_bytes(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_bytes), "BYTES", arguments);
  convertOne(call, result, CVariantType::kByteSequence);
}

void CExpEval::_str(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_str), "STR", arguments);
  CVariant value = call.next();
  // An empty separator is a separator all the same: the hex pairs then follow each other.
  const bool hasSeparator = call.hasMore();
  const std::string separator = hasSeparator ? call.next().string() : std::string();
  value.convert(CVariantType::kString, CVariantSubType::kGeneral,
                hasSeparator ? separator.c_str() : nullptr);
  call.end();
  result.push_back(value);
}

void CExpEval::_text(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_text), "TEXT", arguments);
  CVariant value = call.next();
  call.end();
  if (value.type().value() != CVariantType::kByteSequence) {
    arguments.push_back(value);
    _str(evaluator, result, arguments);
    return;
  }
  const CHexStore bytes = value.hexstore();
  const auto* first = reinterpret_cast<const char*>(bytes.data());
  const size_t length = first == nullptr ? 0 : strnlen(first, bytes.length());
  value.setType(CVariantType::kString);
  value.set(std::string(first == nullptr ? "" : first, length));
  result.push_back(value);
}

}  // namespace qelm
