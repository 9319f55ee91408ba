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

  // The built-in functions. Each reads its arguments in call order (the last value of the list
  // first), appends its values to the result list (the last one is the call's value), and throws
  // its failures under "Failed to execute function $NAME()." with "Not enough arguments." or "Too
  // many arguments."; failures of the conversions it makes pass unchanged. Every cipher built-in
  // keys the cipher at its first call (`_initCipher`).

  /// One empty value; the arguments are not read.
  static void _unknown(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The argument list itself (so the call's value is the first argument); none: one empty value.
  static void _default(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The first argument whose boolean value is true, as it is; later ones are not read. None true:
  /// one empty value.
  static void _cond(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Exactly 3 (condition, if true, if false): the second or the third, unconverted. The count
  /// failures carry the word "tftp_client".
  static void _if(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Every value of each argument's text evaluated as a nested `CExpression` of this evaluator
  /// (a text not in square brackets yields itself), in call order. More than 32 evaluations
  /// nested through EVAL and VALUE throw "Expressions nest more than 32 levels deep."; a nested
  /// failure passes as the expression object reports it.
  static void _eval(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// As DEFAULT; writes "arg_num=", "type=" and "value=" lines per argument and then an empty line
  /// to standard error, flushing each.
  static void _print(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// As DEFAULT; logs the texts of the arguments joined, at audit, through the controller's log.
  static void _log(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// A value and an optional address type (4, 6, 255): the value as an ip address of that family.
  static void _ip(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Each argument as an IPv6 address (IPv4 ones mapped).
  static void _map_address(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Each argument as an IPv4 address (mapped IPv6 ones unmapped).
  static void _unmap_address(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The one argument as a boolean; converted before a surplus argument is looked for.
  static void _bool(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The one argument as an integer ("INT", "INTEGER"); converted first, as BOOL.
  static void _int(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The one argument as a byte sequence ("BYTES", "MAC"); converted first, as BOOL.
  static void _bytes(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// A value and an optional separator text (empty counts): the value as a string ("STR",
  /// "STRING"); converted first, as BOOL.
  static void _str(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The one argument's bytes up to the first zero byte as a string, when it is a byte sequence;
  /// anything else goes to STR.
  static void _text(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, the byte length of its text with blanks, tabs and quotes trimmed.
  static void _len(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Text and text sought: the first position from 0, -1 when absent, 0 for an empty one.
  static void _instr(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Text and prefix: the prefix as a value of the type its text shows, or an empty value. An
  /// empty prefix fails as a value that cannot be typed.
  static void _startswith(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Value and wildcard pattern: the value itself when its whole text matches, else an empty value.
  static void _match(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, strings with a-z in upper case; other values unchanged.
  static void _ucase(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, strings with A-Z in lower case; other values unchanged.
  static void _lcase(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Text and count: the first count bytes, all of them for a negative count.
  static void _left(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Text, start and count: count bytes from start (all the rest for a negative count). A start at
  /// or past the end throws "Position %1 is out of bounds in string %2.".
  static void _mid(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Text and count: the last count bytes. A negative count throws "Invalid count %1.".
  static void _right(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Local date: "%x" with "-" for "/", or YYYYMMDD for "integer", or a strftime format of its own
  /// (100 bytes; what does not fit is empty).
  static void _date(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Local time: "%X", HHMM for "integer", or a format of its own.
  static void _time(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Local weekday name, the day of the month for "integer", or a format of its own.
  static void _day(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Local month name, its number for "integer", or a format of its own.
  static void _month(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Local year, as a string or for "integer" a number, or a format of its own.
  static void _year(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// The current time; takes no argument.
  static void _timeUTC(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Time and strftime format: the time formatted in UTC.
  static void _timeFormatUTC(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Time and strftime format: the time formatted in local time.
  static void _timeFormatLocal(CExpEval* evaluator, CMultiVariant& result,
                               CMultiVariant& arguments);
  /// Per argument, its text zero-padded to whole blocks and enciphered (CBC).
  static void _sencrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// All arguments' bytes joined, behind a length byte and padded, enciphered into one value. More
  /// than 255 bytes throw "Arguments hold %1 bytes; at most 255 can be enciphered.".
  static void _encrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, the bytes that its deciphered length byte covers. A length that is not a whole
  /// number of blocks throws "Argument '%1' must be exactly eight (8) bytes long.", a length byte
  /// beyond the bytes "Invalid length byte.".
  static void _decrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, its bytes deciphered as text up to the first zero byte.
  static void _sdecrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, the MD5 digest of its bytes.
  static void _md5(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, the SHA-1 digest of its bytes.
  static void _sha1(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, its bytes in Base64.
  static void _base64Encode(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Per argument, the bytes of its Base64 text.
  static void _base64Decode(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Whether the path opens for reading and is no folder; the file is closed at once.
  static void _fileExists(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// Sleeps the whole milliseconds in a count of microseconds, then true. A negative count (of the
  /// low 32 bits) throws "Invalid count %1.".
  static void _usleep(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);
  /// File name and key: the key's value from the value file (`_readValue`), typed from its text,
  /// or every value of the expression it holds in brackets, evaluated as EVAL does (with its
  /// nesting limit); nothing when neither key nor default is there.
  static void _value(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments);

  /// Keys the cipher context with the controller's shared key (`CMasterController::getSharedKey`:
  /// "system.shared_key", else the build's key with a warning in the log). Without a controller
  /// it does nothing and the context stays unkeyed. The cipher built-ins call it when the context
  /// has no key yet. Throws what `getSharedKey` throws.
  void _initCipher();
  /// Looks `key` up in the value file `fileName` (used as given; a relative name is relative to
  /// the working folder): `key=value` lines, the key trimmed of blanks and tabs, the value up to
  /// the next "=" and untrimmed; keys starting with "#" or ";" are comments; "<default>" gives
  /// the value of keys that follow no entry. Returns true with the value of the key's line (or,
  /// for a line without a value, the last default read before it), true with the last default
  /// when the key is absent, else false with `value` empty. Throws "Failed to open file '%1'
  /// when executing function $VALUE()." with errno when the file cannot be opened or is no
  /// regular file (EISDIR for a folder, EINVAL for other kinds), and "Failed to read file '%1'
  /// when executing function $VALUE()." with errno when a read fails.
  static bool _readValue(const std::string& fileName, const std::string& key, std::string& value);

 protected:
  // Whether whole expressions are accepted; while false only a text that yields one operand is.
  // No product code sets it.
  bool _expressions = false;

 private:
  // `_nextOperator` without removing the text: `length` receives the operator text's length
  // (0 where none is consumed).
  COperator _operatorAt(const std::string& text, size_t position, size_t& length);
  // The first step of `parse`: the trimmed text as its operands (typed values, the name after
  // "$" a function name) and operators ("-" made unary where no operand stands before it), in
  // the order they are written. Quoted text is never split.
  CTokenList _tokenise(const std::string& text);

  std::map<std::string, Callback> _functions;  // exact, byte-wise name order
  CMasterController* _controller;              // not owned
  CBlowfish _cipher;
};

}  // namespace qelm
