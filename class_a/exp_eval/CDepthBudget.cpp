/*
 * Keeps each thread's held levels in a thread_local counter that construction checks and raises
 * and destruction lowers.
 */
#include "exp_eval/CDepthBudget.h"

#include "standard/CThrow.h"

namespace qelm {

namespace {

thread_local int32_t tHeld = 0;

}  // namespace

CDepthBudget::CDepthBudget(const char* function) {
  if (tHeld >= kLevels) {
    // Thrown before the increment, so a refused level is never counted.
    QELM_THROW_STATIC(function, CMessage("Cannot execute expression."), reason());
  }
  ++tHeld;
}

CDepthBudget::~CDepthBudget() { --tHeld; }

int32_t CDepthBudget::held() { return tHeld; }

CMessage CDepthBudget::reason() {
  return CMessage("Expression nests more than %1 levels deep.") << kLevels;
}

}  // namespace qelm
