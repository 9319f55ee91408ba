// An expression text compiled once and evaluated on demand. A text not written as an expression
// (not in square brackets) is quoted first, so that it is one operand whatever it holds. Copies
// share the compiled tree, whose nodes keep the values of the last execution through any copy;
// each copy has its own result list. A failure is handed to the calling thread's exception
// facade and thrown again as the expression's own. One thread at a time; no lock.
#pragma once

#include "exp_eval/CMultiVariant.h"
#include "exp_eval/CSyntaxTreeProxy.h"

#include <string>
#include <utility>

namespace qelm {

class CExpEval;

class CExpression {
 public:
  /// A text for `operator=` to compile as it is written, without the quoting of a plain text: for
  /// a caller that makes its own literal of a plain text (the file log target).
  struct Verbatim {
    std::string text;
  };

  /// Bound to `evaluator` (not owned); no text, no tree, no result.
  explicit CExpression(CExpEval* evaluator);
  /// Bound to `evaluator`, then assigned `text` (which may throw as the assignment does).
  CExpression(CExpEval* evaluator, std::string text);
  /// The same evaluator and text, sharing the tree; the result list starts empty.
  CExpression(const CExpression& other);
  /// Takes the other's evaluator, text and tree; keeps this expression's own result list.
  CExpression& operator=(const CExpression& other);
  virtual ~CExpression();

  /// Evaluates the tree: the result list is cleared, then holds one value per root, root 0
  /// (the last top-level item of the text) first. The list stays valid until the next
  /// evaluation. On failure hands the caught CException to the thread's facade and throws
  /// "Cannot execute expression '%1'." / "Expression does not evaluate." (%1: the text as
  /// assigned, with the caught failure's severity).
  virtual CMultiVariant& operator*();

  /// Stores `text` and compiles it (a plain text quoted first); an empty text leaves no tree.
  /// On failure hands the caught CException to the thread's facade and throws "Cannot parse
  /// expression '%1'." / "Expression does not evaluate." (%1: the text compiled, after
  /// quoting); the new text is then stored with the previous tree.
  CExpression& operator=(std::string text);
  /// As the assignment of a text, but `verbatim.text` is compiled as it is written, plain or not.
  CExpression& operator=(Verbatim verbatim);

  /// Equal when the texts are equal and the two trees hold equal token lists. With equal texts
  /// an expression without tree throws "Cannot dereference pointer." / "Pointee is null.".
  bool operator==(const CExpression& other) const;
  bool operator!=(const CExpression& other) const { return !(*this == other); }

  /// True without a tree or with a tree without roots.
  bool isEmpty() const;
  /// The tree's tokens in postfix order, each as its text, without separator. Throws "Cannot
  /// dereference pointer." / "Pointee is null." without a tree.
  std::string toString() const;
  /// The compiled tree, shared (null without one).
  CSyntaxTreePtr tree() const { return _tree; }
  /// The text as last assigned, before any quoting.
  const std::string& text() const { return _text; }
  /// Replaces the stored text without compiling it; the tree stays.
  void setText(std::string text) { _text = std::move(text); }

  /// False only for a text that, without its outer spaces (tabs stay), is non-empty and begins
  /// with "[" and ends with "]".
  static bool isPlainText(std::string text);
  /// The text without its outer spaces; unless it then begins and ends with a double quote, or
  /// with a single quote (a lone quote counts), it is put between single quotes.
  static std::string quote(std::string text);

 private:
  // Hands `caught` to the calling thread's facade and throws this expression's failure.
  [[noreturn]] void _fail(CException& caught, const char* function, const char* headline,
                          const std::string& text);
  // Stores `text` and compiles `compiled` (an empty text leaves no tree), for both assignments.
  CExpression& _assign(std::string text, const std::string& compiled);

  CExpEval* _evaluator;  // not owned
  CMultiVariant _result;
  std::string _text;
  CSyntaxTreePtr _tree;
};

}  // namespace qelm
