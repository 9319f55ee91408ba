/*
 * Gives the facade interface's virtual destructor its single out-of-line definition.
 */
#include "standard/CIExceptionFacade.h"

namespace qelm {

CIExceptionFacade::~CIExceptionFacade() = default;

}  // namespace qelm
