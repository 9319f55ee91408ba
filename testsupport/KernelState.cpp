#include "testsupport/KernelState.h"

#include "testsupport/TempDir.h"

#include <cstdint>
#include <sstream>

namespace testsupport {

char kernelState(const std::string& statPath) {
  const std::string stat = readFileText(statPath);
  // The state follows the command's name, which may hold anything up to its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool catchesSignal(const std::string& statusPath, int signal) {
  std::istringstream lines(readFileText(statusPath));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // Bit N-1 stands for signal N.
    const uint64_t caught = std::stoull(line.substr(7), nullptr, 16);
    return signal >= 1 && signal <= 64 && (caught >> (signal - 1) & 1) != 0;
  }
  return false;
}

}  // namespace testsupport
