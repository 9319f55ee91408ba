// System error codes and their texts; stands in for GetLastError/WSAGetLastError and FormatMessageA.
#pragma once

#include <string>

namespace qelm::platform {

/// The calling thread's last system error (errno).
int lastError();

/// Sets the calling thread's last system error.
void setLastError(int code);

/// The system's description of `code` without trailing line ends; "Unknown error code N" when the
/// system has none; the empty text for 0. Never fails.
std::string errorText(int code);

}  // namespace qelm::platform
