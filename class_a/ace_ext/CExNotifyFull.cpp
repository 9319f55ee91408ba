/*
 * Out-of-line constructor from a plain exception, and the destructor.
 */
#include "ace_ext/CExNotifyFull.h"

CExNotifyFull::CExNotifyFull(const qelm::CException& other) : qelm::CException(other) {}

CExNotifyFull::~CExNotifyFull() = default;
