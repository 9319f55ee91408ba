#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace qelm::platform {

int lastError() { return errno; }

void setLastError(int code) { errno = code; }

std::string errorText(int code) {
  if (code == 0) return std::string();
  // strerrordesc_np is thread-safe and, unlike strerror, returns null for unknown codes.
  const char* text = strerrordesc_np(code);
  if (text == nullptr) return "Unknown error code " + std::to_string(code);
  std::string result(text);
  while (!result.empty() && result.back() == '\n') result.pop_back();
  while (!result.empty() && result.back() == '\r') result.pop_back();
  return result;
}

}  // namespace qelm::platform
