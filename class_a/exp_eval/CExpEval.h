// The expression evaluator: the table of named functions that an expression calls with "$", the
// controller and the Blowfish context those functions use, and the dispatcher through which a
// call reaches its function. Lives as long as the controller that made it; never copied. No lock:
// the table is read and written on the evaluating thread only.
#pragma once

#include "exp_eval/CMultiVariant.h"
#include "security/CBlowfish.h"

#include <map>
#include <string>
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

  // Compilation and execution (compile, execute into a list, execute into one value) take the
  // virtual slots between the destructor and registerFunction; parsing, the node factory and the
  // extension-operator test take those after it, in that order.
  virtual ~CExpEval();
  /// Stores `function` under `name`, replacing an entry of that name. Any name is taken as it is,
  /// the empty one included.
  virtual void registerFunction(const std::string& name, Callback function);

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
  /// regular file (EISDIR for a folder, EINVAL for other kinds).
  static bool _readValue(const std::string& fileName, const std::string& key, std::string& value);

 protected:
  // Whether whole expressions are accepted; while false only a text that yields one operand is.
  // No product code sets it.
  bool _expressions = false;

 private:
  std::map<std::string, Callback> _functions;  // exact, byte-wise name order
  CMasterController* _controller;              // not owned
  CBlowfish _cipher;
};

}  // namespace qelm
