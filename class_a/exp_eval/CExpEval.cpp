#include "exp_eval/CExpEval.h"

#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

namespace qelm {

namespace {

// The tokeniser's after-operator flag, shared by every evaluator and thread and set from the
// start. Only the extension hook reads it, so relaxed order is enough: it only has to be free
// of data races.
std::atomic<bool> gAfterOperator{true};

// The operator texts in the order they are tried: a longer text before its own prefix, so texts
// that begin alike stand together.
struct OperatorText {
  const char* text;
  size_t length;
  COperator::Code code;
};
constexpr OperatorText kOperatorTexts[] = {
    {"<=", 2, COperator::kLessEqual}, {"<", 1, COperator::kLess},
    {"$", 1, COperator::kCall},       {">=", 2, COperator::kGreaterEqual},
    {">", 1, COperator::kGreater},    {"+", 1, COperator::kAdd},
    {"-", 1, COperator::kSubtract},   {"*", 1, COperator::kMultiply},
    {"/", 1, COperator::kDivide},     {"(", 1, COperator::kOpen},
    {")", 1, COperator::kClose},      {"&&", 2, COperator::kAnd},
    {"&", 1, COperator::kBitAnd},     {"||", 2, COperator::kOr},
    {"|", 1, COperator::kBitOr},      {"!=", 2, COperator::kNotEqual},
    {"!", 1, COperator::kNot},        {"==", 2, COperator::kEqual},
    {"=", 1, COperator::kAssign},     {"^", 1, COperator::kBitXor},
    {"~", 1, COperator::kInvert},     {"?", 1, COperator::kConditional},
    {":", 1, COperator::kColon},      {",", 1, COperator::kComma},
};
constexpr size_t kOperatorCount = sizeof kOperatorTexts / sizeof kOperatorTexts[0];

// For every character, the first operator text that begins with it (kOperatorCount for none):
// the tokeniser asks at every character of every text, and most begin no operator at all.
constexpr std::array<uint8_t, 256> firstOperatorTexts() {
  std::array<uint8_t, 256> first{};
  for (size_t c = 0; c < first.size(); ++c) first[c] = kOperatorCount;
  for (size_t i = kOperatorCount; i-- > 0;) {
    first[static_cast<unsigned char>(kOperatorTexts[i].text[0])] = static_cast<uint8_t>(i);
  }
  return first;
}
constexpr std::array<uint8_t, 256> kFirstOperatorText = firstOperatorTexts();

// A call and an execution lie on the path of every nested evaluation, so their failures are
// thrown from these functions, kept out of line: the messages' large temporaries would otherwise
// widen their frames at every nesting.
[[noreturn, gnu::noinline]] void unknownFunction(const std::string& name) {
  QELM_THROW_STATIC("CExpEval::callback", CMessage("Runtime error."),
                    CMessage("Unknown function '%1'.") << name);
}

[[noreturn, gnu::noinline]] void executeFailure(CExpEval* evaluator, const char* headline,
                                                const char* reason) {
  throwException(QELM_SITE("CExpEval::execute"), originOf(evaluator), evaluator, 0,
                 CException::severityError, CMessage(headline), CMessage(reason));
}

const char* const kNoResult = "No result calculated.";
const char* const kEvaluatesToNothing = "Expression evaluates to nothing.";

// Whether `code` goes to the token list when it leaves the operator stack: "," and ":" only
// separate, "(" only groups.
bool entersList(int32_t code) {
  return code != COperator::kComma && code != COperator::kColon && code != COperator::kOpen;
}

// Moves the tokens of `written` (operands and operators in the order of the text) into `postfix`
// in postfix order, each new token at the front. Operands go over at once; an operator waits on
// a stack until a later operator of a higher code, its ")" or the end of the text takes it off,
// so a lower code binds tighter and equal codes group from the right. Returns false, with
// `postfix` partly filled, when a "(" is left open.
bool toPostfix(CTokenList& written, CTokenList& postfix) {
  std::vector<int32_t> stack;  // operator codes, top at the back
  const auto popToList = [&] {
    const int32_t code = stack.back();
    stack.pop_back();
    if (entersList(code)) postfix.emplace_front(COperator(code));
  };
  while (!written.empty()) {
    if (!written.front().isOperator()) {
      postfix.splice(postfix.begin(), written, written.begin());
      continue;
    }
    const int32_t code = written.front().getOperator().type();
    written.pop_front();
    if (code == COperator::kOpen) {
      stack.push_back(code);
    } else if (code == COperator::kClose) {
      while (!stack.empty()) {
        const bool open = stack.back() == COperator::kOpen;
        popToList();
        if (open) break;
      }
    } else {
      while (!stack.empty() && stack.back() < code) popToList();
      stack.push_back(code);
    }
  }
  while (!stack.empty()) {
    if (stack.back() == COperator::kOpen) return false;
    popToList();
  }
  return true;
}

struct Builtin {
  const char* name;
  CExpEval::Callback callback;
};

// Registered in this order.
const Builtin kBuiltins[] = {
    {"COND", &CExpEval::_cond},
    {"UCASE", &CExpEval::_ucase},
    {"LCASE", &CExpEval::_lcase},
    {"BASE64.ENCODE", &CExpEval::_base64Encode},
    {"BASE64.DECODE", &CExpEval::_base64Decode},
    {"ENCRYPT", &CExpEval::_encrypt},
    {"SENCRYPT", &CExpEval::_sencrypt},
    {"DECRYPT", &CExpEval::_decrypt},
    {"SDECRYPT", &CExpEval::_sdecrypt},
    {"MD5", &CExpEval::_md5},
    {"SHA1", &CExpEval::_sha1},
    {"USLEEP", &CExpEval::_usleep},
    {"DATE", &CExpEval::_date},
    {"TIME", &CExpEval::_time},
    {"DAY", &CExpEval::_day},
    {"MONTH", &CExpEval::_month},
    {"YEAR", &CExpEval::_year},
    {"IP", &CExpEval::_ip},
    {"IP.MAP", &CExpEval::_map_address},
    {"IP.UNMAP", &CExpEval::_unmap_address},
    {"BOOL", &CExpEval::_bool},
    {"INT", &CExpEval::_int},
    {"INTEGER", &CExpEval::_int},
    {"MAC", &CExpEval::_bytes},
    {"BYTES", &CExpEval::_bytes},
    {"STR", &CExpEval::_str},
    {"STRING", &CExpEval::_str},
    {"TEXT", &CExpEval::_text},
    {"EVAL", &CExpEval::_eval},
    {"VALUE", &CExpEval::_value},
    {"LEFT", &CExpEval::_left},
    {"MID", &CExpEval::_mid},
    {"RIGHT", &CExpEval::_right},
    {"LEN", &CExpEval::_len},
    {"INSTR", &CExpEval::_instr},
    {"STARTSWITH", &CExpEval::_startswith},
    {"IF", &CExpEval::_if},
    {"PRINT", &CExpEval::_print},
    {"LOG", &CExpEval::_log},
    {"DEFAULT", &CExpEval::_default},
    {"FILE.EXISTS", &CExpEval::_fileExists},
    {"MATCH", &CExpEval::_match},
    {"UNKNOWN", &CExpEval::_unknown},
    {"TIME.UTC", &CExpEval::_timeUTC},
    {"TIME.FORMAT.UTC", &CExpEval::_timeFormatUTC},
    {"TIME.FORMAT.LOCAL", &CExpEval::_timeFormatLocal},
};

}  // namespace

CExpEval::CExpEval(CMasterController* controller) : _controller(controller) {
  // This class's own registration: an override in a derived class is not reached from here.
  for (const Builtin& builtin : kBuiltins) {
    CExpEval::registerFunction(builtin.name, builtin.callback);
  }
}

CExpEval::~CExpEval() = default;

void CExpEval::registerFunction(const std::string& name, Callback function) {
  _functions[name] = function;
}

void CExpEval::callback(CMultiVariant& result, std::string name, CMultiVariant& arguments) {
  const auto entry = _functions.find(name);
  if (entry == _functions.end()) unknownFunction(name);
  entry->second(this, result, arguments);
}

CSyntaxTreePtr CExpEval::compile(std::string expression) {
  CTokenList tokens;
  parse(expression, tokens);
  CNodeFactoryPtr factory = createNodeFactory(tokens);
  // The list is not needed here any more: the proxy takes it over instead of copying it.
  return CSyntaxTreePtr(new CSyntaxTreeProxy(factory, std::move(tokens)));
}

CNodeFactoryPtr CExpEval::createNodeFactory(CTokenList& tokens) {
  // Held from the start, so that a failing token releases the factory and the nodes it built.
  CNodeFactoryPtr factory(new CNodeBaseFactory(this));
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    CNodeBaseFactory::create(factory.get(), *token);
  }
  return factory;
}

void CExpEval::execute(CMultiVariant& result, const CSyntaxTreePtr& tree) {
  if (tree.isNull()) executeFailure(this, "Cannot execute expression.", "Invalid syntax tree.");
  const CSyntaxTreeProxy& proxy = *tree.get();
  // A root's success flag tells nothing more: a failure that matters is thrown.
  for (int32_t index = 0; static_cast<uint64_t>(index) < proxy.size(); ++index) {
    proxy.find(index)->interpret();
  }
  proxy.collectResults(result);
  if (result.empty()) executeFailure(this, kNoResult, kEvaluatesToNothing);
}

void CExpEval::execute(CVariant& value, const CSyntaxTreePtr& tree) {
  CMultiVariant values;
  execute(values, tree);
  if (values.empty()) executeFailure(this, kNoResult, kEvaluatesToNothing);
  value = values.back();
}

void CExpEval::parse(std::string expression, CTokenList& tokens) {
  const std::string& received = expression;  // for messages and the gate
  std::string text = received;
  trim_left(text, ' ');
  trim_left(text, '[');
  trim_right(text, ' ');
  trim_right(text, ']');
  tokens.clear();
  if (text.empty()) return;
  CTokenList written = _tokenise(text);
  if (!toPostfix(written, tokens)) {
    QELM_THROW("CExpEval::parse", CMessage("Cannot parse expression '%1'.") << received,
               CMessage("Mismatched parentheses."));
  }
  _isUsable(received, tokens);
}

CTokenList CExpEval::_tokenise(const std::string& text) {
  CTokenList written;
  std::string operand;
  bool inQuotes = false;
  bool afterDollar = false;
  int32_t previous = COperator::kAssign;  // so that a leading "-" is unary

  const auto finishOperand = [&] {
    trim_left(operand, ' ');
    trim_left(operand, '\t');
    trim_right(operand, ' ');
    trim_right(operand, '\t');
    if (!operand.empty()) {
      if (afterDollar) {
        CVariant name(static_cast<int>(CVariantType::kString), operand);
        name.setSubType(CVariantSubType::kFunctionName);
        written.emplace_back(name);
      } else {
        written.emplace_back(CVariant(static_cast<int>(CVariantType::kUnknown), operand));
      }
    }
    operand.clear();
  };

  // The working text is not shortened as operators are read (as `_nextOperator` does): the
  // position skips them instead, which reads the same tokens without copying the rest of the
  // text at every operator.
  size_t position = 0;
  while (position < text.size()) {
    size_t length = 0;
    int32_t code = inQuotes ? COperator::kNone : _operatorAt(text, position, length).type();
    if (afterDollar && code == COperator::kExtension) code = COperator::kNone;
    if (code == COperator::kNone) {
      const char c = text[position];
      if (c == '"' || c == '\'') inQuotes = !inQuotes;
      operand += c;
      previous = COperator::kNone;
      ++position;
      continue;
    }
    position += length;
    finishOperand();
    // A "-" right after an operand character (a space included) or ")" subtracts; anywhere
    // else it negates.
    if (code == COperator::kSubtract && previous != COperator::kNone &&
        previous != COperator::kClose) {
      code = COperator::kNegate;
    }
    previous = code;
    afterDollar = code == COperator::kCall;
    written.emplace_back(COperator(code));
  }
  finishOperand();
  return written;
}

COperator CExpEval::_nextOperator(std::string& text, size_t position) {
  size_t length = 0;
  const COperator op = _operatorAt(text, position, length);
  text.erase(position, length);
  return op;
}

COperator CExpEval::_operatorAt(const std::string& text, size_t position, size_t& length) {
  const bool inside = position < text.size();
  if (inside) {
    const char c = text[position];
    for (size_t i = kFirstOperatorText[static_cast<unsigned char>(c)];
         i < kOperatorCount && kOperatorTexts[i].text[0] == c; ++i) {
      const OperatorText& entry = kOperatorTexts[i];
      if (text.compare(position, entry.length, entry.text) != 0) continue;
      length = entry.length;
      gAfterOperator.store(true, std::memory_order_relaxed);
      return COperator(static_cast<int32_t>(entry.code));
    }
  }
  length = 0;
  const std::string_view rest =
      inside ? std::string_view(text).substr(position) : std::string_view();
  const bool extension = _isExtensionOperator(gAfterOperator.load(std::memory_order_relaxed), rest);
  if (!inside || text[position] != ' ') {
    gAfterOperator.store(false, std::memory_order_relaxed);
  }
  return COperator(extension ? COperator::kExtension : COperator::kNone);
}

bool CExpEval::_isExtensionOperator(bool, std::string_view) { return false; }

void CExpEval::_isUsable(std::string expression, const CTokenList& tokens) {
  if (_expressions && !tokens.empty()) return;
  if (tokens.empty()) {
    QELM_THROW_STATIC("CExpEval::_isUsable", CMessage("Invalid expression."),
                      CMessage("Expression '%1' evaluates to nothing.") << expression);
  }
  if (tokens.size() > 1) {
    QELM_THROW_STATIC("CExpEval::_isUsable",
                      CMessage("Cannot evaluate expression '%1'.") << expression,
                      CMessage("Expressions are not supported in this version."));
  }
  if (tokens.front().isOperator()) {
    QELM_THROW_STATIC("CExpEval::_isUsable",
                      CMessage("Cannot evaluate expression '%1'.") << expression,
                      CMessage("Expressions are not supported in this version. "));
  }
}

void CExpEval::_getOperands(const COperator& op, CVariant& first, CVariant& second,
                            CMultiVariant& operands) {
  if (operands.empty()) {
    QELM_THROW_STATIC(
        "CExpEval::_getOperands", CMessage("Failed to execute expression."),
        CMessage(op.type() == COperator::kCall ? "Operator %1 requires a function name."
                                               : "Operator %1 requires at least one operand.")
            << op.text());
  }
  first.clear();
  first = operands.back();
  operands.pop_back();
  if (!op.isBinary()) return;
  if (operands.empty()) {
    QELM_THROW_STATIC("CExpEval::_getOperands", CMessage("Failed to execute expression."),
                      CMessage("Operator %1 requires two operands.") << op.text());
  }
  second.clear();
  second = operands.back();
  operands.pop_back();
}

std::vector<std::string> CExpEval::functionNames() const {
  std::vector<std::string> names;
  names.reserve(_functions.size());
  for (const auto& entry : _functions) names.push_back(entry.first);
  return names;
}

}  // namespace qelm
