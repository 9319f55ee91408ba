// The expression evaluator: the table of named functions that an expression calls with "$", the
// controller and the Blowfish context those functions use, the dispatcher through which a call
// reaches its function, and the way from an expression text to its values (parse, compile,
// execute). Lives as long as the controller that made it; never copied. No lock: the table is
// read and written on the evaluating thread only, and one compiled tree must not be executed on
// two threads at once.
#pragma once

#include "exp_eval/CMultiVariant.h"
#include "exp_eval/CNodeBaseFactory.h"
#include "exp_eval/COperator.h"
#include "exp_eval/CSyntaxTreeProxy.h"
#include "exp_eval/CToken.h"
#include "security/CBlowfish.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CMasterController;

namespace qelm {

class CExpEval {
 public:
  /// A named function: the evaluator, the result list (empty on entry; the call's value is the
  /// last value appended) and the argument list (its last value is the call's first argument).
  /// Failures are thrown as CException.
  using Callback = void (*)(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);

  /// Keeps `controller` (not owned; may be null) and registers the 46 built-in names through this
  /// class's own `registerFunction`.
  explicit CExpEval(CMasterController* controller);
  CExpEval(const CExpEval&) = delete;
  CExpEval& operator=(const CExpEval&) = delete;

  virtual ~CExpEval();

  /// Parses `expression` (through `parse`, which ends with the usability gate), builds its
  /// syntax tree (through `createNodeFactory`) and returns it as a new compiled expression.
  /// Throws what those throw; nothing of a failed attempt remains. An empty or blank text, or
  /// "[]", compiles to a tree without roots.
  virtual CSyntaxTreePtr compile(std::string expression);
  /// Interprets every root of `tree`, root 0 first, then replaces `result` with their values,
  /// root 0's first (so the last top-level item of the text comes first). Throws "Cannot
  /// execute expression." / "Invalid syntax tree." for a null tree and "No result calculated." /
  /// "Expression evaluates to nothing." for a tree without roots; a failing interpretation
  /// throws its own failure and leaves `result` as it was.
  virtual void execute(CMultiVariant& result, const CSyntaxTreePtr& tree);
  /// The list form's last value (that of the first top-level item of the text), through the
  /// list form; throws as the list form.
  virtual void execute(CVariant& value, const CSyntaxTreePtr& tree);

  /// Stores `function` under `name`, replacing an entry of that name. Any name is taken as it is,
  /// the empty one included.
  virtual void registerFunction(const std::string& name, Callback function);

  /// Replaces `tokens` with the postfix form of `expression`, last token first, then asks the
  /// gate `_isUsable`. Outer blanks and square brackets are dropped first; a text with nothing
  /// left gives no token and skips the gate. Operands are the trimmed texts between operators,
  /// typed as CVariant reads them (the name after "$" stays a string marked as function name);
  /// text inside quotes is never split. Throws "Cannot parse expression '%1'." / "Mismatched
  /// parentheses." for a "(" left open, the gate's refusals, and CVariant's failure for an
  /// operand that reads as nothing ('' alone); `tokens` then holds a partial list.
  virtual void parse(std::string expression, CTokenList& tokens);
  /// A new factory for this evaluator that has been given every token of `tokens` in postfix
  /// order (back to front). Throws the factory's failures; the nodes built so far are deleted.
  virtual CNodeFactoryPtr createNodeFactory(CTokenList& tokens);
  /// Whether an extension operator (code 2) stands at the start of `rest`, the working text from
  /// the tokeniser's position to its end (a view: copying the rest at every character would make
  /// tokenising quadratic in the text's length). `afterOperator` is the tokeniser's
  /// process-wide after-operator flag. A true answer inserts code 2 without consuming text and
  /// the tokeniser asks again at the same place, so an override must not answer true twice
  /// there. This evaluator has none: false.
  virtual bool _isExtensionOperator(bool afterOperator, std::string_view rest);

  /// Runs the function registered under exactly `name` (case-sensitive) with this evaluator and
  /// the two lists, which it neither clears nor inspects; what the function throws passes
  /// unchanged. An unknown name throws "Runtime error." / "Unknown function '%1'.".
  void callback(CMultiVariant& result, std::string name, CMultiVariant& arguments);
  /// The controller given at construction.
  CMasterController* controller() const { return _controller; }
  /// The evaluator's cipher context; the cipher functions key it and run it in place.
  CBlowfish* cipher() { return &_cipher; }
  /// Every registered name in ascending byte order.
  std::vector<std::string> functionNames() const;

  /// The operator whose text stands at `position` of `text`, tried in a fixed order so that the
  /// longer of two texts with one start wins ("<=" before "<"); its text is removed from `text`
  /// and the after-operator flag set. Where none stands, asks `_isExtensionOperator` (code 2 on
  /// true, else 0), removes nothing, and clears the flag unless a space stands there.
  COperator _nextOperator(std::string& text, size_t position);
  /// The usability gate. With whole expressions switched on, any non-empty list passes.
  /// Otherwise only a single operand does: no token throws "Invalid expression." / "Expression
  /// '%1' evaluates to nothing.", more than one or a lone operator "Cannot evaluate expression
  /// '%1'." / "Expressions are not supported in this version." (with a trailing space for the
  /// operator); %1 is `expression`.
  void _isUsable(std::string expression, const CTokenList& tokens);
  /// Takes the operands of `op` off the back of `operands`: `first` the last value (the right
  /// operand) and, for a two-operand operator, `second` the one before. Throws "Failed to
  /// execute expression." with "Operator %1 requires a function name." ("$"), "... requires at
  /// least one operand." or "... requires two operands." (%1: the operator's text) when the
  /// list runs short. Evaluation itself does not use it: the syntax tree holds the operands.
  static void _getOperands(const COperator& op, CVariant& first, CVariant& second,
                           CMultiVariant& operands);

  // The built-in functions. "INT" and "INTEGER", "MAC" and "BYTES", "STR" and "STRING" share one
  // operation each.
  static void _unknown(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _default(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _cond(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _if(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _eval(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _print(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _log(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _ip(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _map_address(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _unmap_address(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _bool(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _int(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _bytes(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _str(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _text(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _len(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _instr(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _startswith(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _match(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _ucase(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _lcase(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _left(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _mid(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _right(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _date(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _time(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _day(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _month(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _year(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _timeUTC(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _timeFormatUTC(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _timeFormatLocal(CExpEval* evaluator, CMultiVariant& result,
                               CMultiVariant& arguments);
  static void _sencrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _encrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _decrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _sdecrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _md5(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _sha1(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _base64Encode(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _base64Decode(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _fileExists(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _usleep(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  static void _value(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);

 protected:
  // Whether whole expressions are accepted; while false only a text that yields one operand is.
  // No product code sets it.
  bool _expressions = false;

 private:
  // `_nextOperator` without removing the text: `length` receives the operator text's length
  // (0 where none is consumed).
  COperator _operatorAt(const std::string& text, size_t position, size_t& length);

  std::map<std::string, Callback> _functions;  // exact, byte-wise name order
  CMasterController* _controller;              // not owned
  CBlowfish _cipher;
};

}  // namespace qelm
