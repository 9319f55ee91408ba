// One call of a built-in function of the evaluator: reads the arguments in call order from the
// back of the argument list (whose last value is the call's first argument) and throws the
// built-in's failures under its own headline. Lives for one call; no lock.
#pragma once

#include "exp_eval/CMultiVariant.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"

#include <cstdint>
#include <string>

namespace qelm {

class CExpEval;

/// The module word that a few named failures of the built-ins carry on both their messages.
constexpr const char kClientWord[] = "tftp_client";

}  // namespace qelm

/// The throw site of the built-in `operation` of CExpEval, e.g. QELM_BUILTIN_SITE(_mid). The
/// built-ins are kept in several files by group; file and line are both those of the site, so a
/// report points at the place that threw.
#define QELM_BUILTIN_SITE(operation) \
  (::qelm::CThrowSite{__FILE__, __LINE__, "CExpEval::" #operation, QELM_MODULE})

namespace qelm {

class CBuiltinCall {
 public:
  /// `word` is the built-in's name in its headline: "MID" gives "Failed to execute function
  /// $MID().". `arguments` belongs to the caller and is emptied as the call reads it.
  CBuiltinCall(const CThrowSite& site, const char* word, CMultiVariant& arguments);
  CBuiltinCall(const CBuiltinCall&) = delete;
  CBuiltinCall& operator=(const CBuiltinCall&) = delete;

  /// Whether arguments remain to be read.
  bool hasMore() const { return !_arguments.empty(); }
  /// The next argument in call order, taken off the list. None left throws "Not enough
  /// arguments." with both messages in `module`.
  CVariant next(const char* module = QELM_MODULE);
  /// Throws "Too many arguments." (both messages in `module`) when arguments remain.
  void end(const char* module = QELM_MODULE);
  /// Runs `each` on every remaining argument in call order. Throws "Not enough arguments." when
  /// none remains; what `each` throws passes unchanged.
  template <class Each>
  void forEach(Each each) {
    each(next());
    while (hasMore()) each(next());
  }
  /// Throws `reason` under the built-in's headline, which carries the reason's module word.
  [[noreturn]] void fail(const CMessage& reason) const;

  const char* word() const { return _word; }
  /// The built-in's method text, e.g. "CExpEval::_mid".
  const char* function() const { return _site.function; }

 private:
  CThrowSite _site;
  const char* _word;
  CMultiVariant& _arguments;
};

/// A string value given `text` through `CVariant::set`: blanks, tabs and single quotes, then
/// double quotes, are removed at both ends.
CVariant stringFromText(const std::string& text);

/// The most evaluations that EVAL and VALUE may nest inside each other on one thread.
constexpr int32_t kMostNestedEvaluations = 32;

/// Evaluates `text` as a nested `CExpression` of `evaluator` (a text not in square brackets is
/// quoted, so it yields itself) and appends every value of its result list to `into`, in that
/// list's order (EVAL and VALUE). Holds one level of the thread's depth budget meanwhile. Throws
/// "Expressions nest more than 32 levels deep." under the built-in's headline when the thread is
/// already inside kMostNestedEvaluations of them; otherwise what the expression throws.
void appendNestedResult(CExpEval* evaluator, const CBuiltinCall& call, const std::string& text,
                        CMultiVariant& into);

/// VALUE's values for the value text `text` found under `key`: a text in square brackets
/// evaluated as `appendNestedResult` does (and "Executing with argument (%1) returned an
/// expression that gave no result." under the built-in's headline when that gives nothing),
/// any other the one value whose type is deduced from it (which fails for an empty text).
void appendFoundValue(CExpEval* evaluator, const CBuiltinCall& call, const std::string& key,
                      const std::string& text, CMultiVariant& into);

/// The low 32 bits of `value` read as a signed number.
int32_t low32(int64_t value);

}  // namespace qelm
