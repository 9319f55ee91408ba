// The log's "file" target: a file target whose setting is an expression of the library's
// expression language when written in square brackets, and a plain file name otherwise. The
// expression is evaluated again for every message, so the file follows its current value.
#pragma once

#include "exp_eval/CExpression.h"
#include "standard/CFileTarget.h"

#include <string>

namespace qelm {
class CExpEval;
}

class CExtFileTarget : public qelm::CFileTarget {
 public:
  /// The file-name expression is bound to `evaluator`, which the target does not own; no
  /// setting yet.
  CExtFileTarget(qelm::CExpEval* evaluator, std::string name);
  ~CExtFileTarget() override;

  /// A setting that, without its outer spaces, does not begin with "[" and end with "]" names the
  /// file: its outer double quotes are dropped and the rest is put in one pair of them, a string
  /// literal (so quoted and unquoted settings name one file). A setting in square brackets is
  /// taken unchanged. The text is compiled into the file-name expression and stored as the
  /// setting. A text the evaluator refuses throws its failure with this target as the throwing
  /// object, which keeps the target disabled.
  void reconfigure(std::string setting) override;
  /// Evaluates the file-name expression and returns the text of its first value ("" for no
  /// value). A failing evaluation throws "Cannot execute expression '%1'." (after handing the
  /// evaluator's own failure to the calling thread's exception facade).
  std::string fileName() override;

 private:
  qelm::CExpression _expression;
};
