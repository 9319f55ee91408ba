// The calling thread's budget of nested expression levels. Interpreting and deleting a syntax
// tree recurse once per tree level, and a built-in that evaluates a nested expression recurses
// through a whole evaluation, so without a bound a long enough text overflows the stack. The
// node factory refuses a tree taller than the budget; everything that recurses while evaluating
// holds one level for as long as it runs: every operator, call and argument node while it
// interprets, and a function that evaluates a nested expression (one level around the nested
// evaluation, whose nodes then count on top). The count is per thread (thread_local), so threads do
// not share it, and a level is given back however its holder ends.
#pragma once

#include "standard/CMessage.h"

#include <cstdint>

namespace qelm {

class CDepthBudget {
 public:
  /// The most levels a thread may hold at once, and the tallest tree the factory builds. In the
  /// Debug build with AddressSanitizer a level takes at most about 2 KB of stack (a nested
  /// evaluation through a function; an operator node takes under 400 bytes), so a whole budget
  /// stays near 1 MB, well inside a thread's 8 MB, with room for the functions' own frames.
  static constexpr int32_t kLevels = 512;

  /// The one entry point: holds one level of the calling thread's budget until destroyed.
  /// Throws "Cannot execute expression." / "Expression nests more than %1 levels deep." (origin
  /// "static", method text `function`, module "exp_eval") when the thread already holds
  /// kLevels; nothing is held then.
  explicit CDepthBudget(const char* function);
  ~CDepthBudget();
  CDepthBudget(const CDepthBudget&) = delete;
  CDepthBudget& operator=(const CDepthBudget&) = delete;

  /// The levels the calling thread holds now.
  static int32_t held();
  /// "Expression nests more than %1 levels deep." with the budget filled in: the reason of
  /// every refusal for depth.
  static CMessage reason();
};

}  // namespace qelm
