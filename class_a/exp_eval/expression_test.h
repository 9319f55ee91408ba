// Test helpers for the expression language: token lists written as postfix words, and back.
#pragma once

#include "exp_eval/CToken.h"

#include <sstream>
#include <string>

namespace qelm {
namespace testing {

/// The tokens of `postfix`, stored as the parser stores them (last token at the front). Words
/// are separated by blanks, first word first: "neg" is the unary minus, "#N" the operator of code
/// N, "name:X" the function name X; a word that is an operator's text is that operator, any
/// other word an operand read from it.
inline CTokenList postfixTokens(const std::string& postfix) {
  CTokenList tokens;
  std::istringstream words(postfix);
  std::string word;
  while (words >> word) {
    if (word == "neg") {
      tokens.emplace_front(COperator(COperator::kNegate));
    } else if (word.size() > 1 && word[0] == '#') {
      tokens.emplace_front(COperator(std::stoi(word.substr(1))));
    } else if (word.rfind("name:", 0) == 0) {
      CVariant name(static_cast<int>(CVariantType::kString), word.substr(5));
      name.setSubType(CVariantSubType::kFunctionName);
      tokens.emplace_front(name);
    } else {
      try {
        tokens.emplace_front(COperator(word));
      } catch (const CException&) {
        tokens.emplace_front(CVariant(static_cast<int>(CVariantType::kUnknown), word));
      }
    }
  }
  return tokens;
}

/// The tokens in postfix order as words separated by blanks: operator texts ("neg" for the
/// unary minus) and operand texts ("name:X" for a function name).
inline std::string postfixText(const CTokenList& tokens) {
  std::string text;
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    if (!text.empty()) text += ' ';
    if (token->isOperator() && token->getOperator().type() == COperator::kNegate) {
      text += "neg";
    } else if (!token->isOperator() &&
               token->getValue().subType().value() == CVariantSubType::kFunctionName) {
      text += "name:" + token->toString();
    } else {
      text += token->toString();
    }
  }
  return text;
}

/// The values' texts, separated by blanks.
inline std::string valueTexts(const CMultiVariant& values) {
  std::string text;
  for (const CVariant& value : values) text += (text.empty() ? "" : " ") + value.string();
  return text;
}

/// `text` compiled and executed into one value by `evaluator`, as "type:text"; or the report of
/// the failure.
inline std::string singleValue(CExpEval& evaluator, const std::string& text) {
  try {
    CVariant value;
    evaluator.execute(value, evaluator.compile(text));
    return value.type().string() + ":" + value.string();
  } catch (const CException& e) {
    return e.report();
  }
}

}  // namespace testing
}  // namespace qelm
