/*
 * Defines the log interface's virtual destructor out of line, defaulted.
 */
#include "extended/CLog.h"

CLog::~CLog() = default;
