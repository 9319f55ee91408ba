/*
 * Decides whether a socket error code means the call may simply be retried.
 */
#include "standard/CErrorType.h"

#include <cerrno>

bool CErrorType::isTemporary(int64_t code) {
  return code == 10035 || code == 10060 || code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
}
