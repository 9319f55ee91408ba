// The log target of kind "null": accepts every setting and discards every message.
#pragma once

#include <cstdint>
#include <string>

#include "standard/CLogTarget.h"

namespace qelm {

class CNullTarget : public CLogTarget {
 public:
  explicit CNullTarget(std::string name);
  ~CNullTarget() override;

  /// Ignores the setting.
  void reconfigure(std::string setting) override;
  /// Ignores the message.
  void output(std::string hostName, std::string logName, uint32_t threadId, std::string threadName,
              std::string module, int32_t facility, int32_t severity, int32_t messageNumber,
              int32_t reasonNumber, std::string text) override;
};

}  // namespace qelm
