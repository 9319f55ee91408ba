#include "testsupport/KernelState.h"

#include "testsupport/TempDir.h"

namespace testsupport {

char kernelState(const std::string& statPath) {
  const std::string stat = readFileText(statPath);
  // The state follows the command's name, which may hold anything up to its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

}  // namespace testsupport
