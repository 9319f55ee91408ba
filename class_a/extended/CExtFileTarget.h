// The log's "file" target: a file target whose setting is an expression of the library's
// expression language when written in square brackets, and a plain file name otherwise.
#pragma once

#include "standard/CFileTarget.h"

#include <string>

namespace qelm {
class CExpEval;
}

class CExtFileTarget : public qelm::CFileTarget {
 public:
  /// Bound to `evaluator`, which the target does not own; no setting yet.
  CExtFileTarget(qelm::CExpEval* evaluator, std::string name);
  ~CExtFileTarget() override;

  /// A setting that, without its outer spaces, does not begin with "[" and end with "]" names the
  /// file: its outer double quotes are dropped (quoted and unquoted settings name one file).
  /// A setting in square brackets is an expression computing the name; this build has no
  /// expression language yet and refuses it with "Cannot configure log file target." /
  /// "Computed file names are not supported in this build.", which keeps the target disabled.
  void reconfigure(std::string setting) override;

 private:
  [[maybe_unused]] qelm::CExpEval* _evaluator;  // not owned
};
