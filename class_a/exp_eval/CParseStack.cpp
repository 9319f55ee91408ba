/*
 * Defines only the parse stack's virtual destructor, which deletes no node.
 */
#include "exp_eval/CParseStack.h"

namespace qelm {

CParseStack::~CParseStack() = default;

}  // namespace qelm
