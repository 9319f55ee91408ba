// The log target of kind "stdout": one line per message on the process's standard output, or the
// bare text in raw mode.
#pragma once

#include <cstdint>
#include <string>

#include "standard/CLogTarget.h"
#include "standard/CTimeT.h"

namespace qelm {

class CStdOutTarget : public CLogTarget {
 public:
  /// Not raw.
  explicit CStdOutTarget(std::string name);
  ~CStdOutTarget() override;

  /// Raw mode exactly when the whole setting is "raw=true" in any case. Never throws.
  void reconfigure(std::string setting) override;
  /// Writes `line` (or the text alone in raw mode), a line end, and flushes. Never throws; the
  /// stream's state is not checked.
  void output(std::string hostName, std::string logName, uint32_t threadId, std::string threadName,
              std::string module, int32_t facility, int32_t severity, int32_t messageNumber,
              int32_t reasonNumber, std::string text) override;

  bool isRaw() const { return _raw; }

  /// "[severity names] [local time "%x %X"] [thread name] [0x thread id in hex] [module] text",
  /// without a line end, for the message logged at `time` (by default now). A time that has no
  /// "%x %X" (before 1970, or beyond the years the C library can break down) is written as
  /// "--/--/-- --:--:--": the line is never lost for its time. Throws std::bad_alloc only.
  static std::string line(int32_t severity, const std::string& threadName, uint32_t threadId,
                          const std::string& module, const std::string& text,
                          const CTimeT& time = CTimeT::now());

 private:
  bool _raw = false;
};

}  // namespace qelm
