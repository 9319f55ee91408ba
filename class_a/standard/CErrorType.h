// Classifies socket error codes: may a failed socket call simply be tried again?
#pragma once

#include <cstdint>

class CErrorType {
 public:
  virtual ~CErrorType() = default;

  /// True for "would block" and "timed out": EAGAIN/EWOULDBLOCK and ETIMEDOUT, and the Windows
  /// Sockets codes 10035 and 10060 that stored codes may still carry. Every other code is false.
  static bool isTemporary(int64_t code);
};
