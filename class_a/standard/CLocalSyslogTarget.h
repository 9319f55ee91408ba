// The log target of kinds "eventlog" and "syslog": every message goes to the operating system's
// event log (on Linux the system log, see platform/EventLog.h) under a source named after the log.
// The source is registered at the first message after construction or `reconfigure`.
#pragma once

#include "standard/CLogTarget.h"

#include <cstdint>
#include <string>

namespace qelm {

class CLocalSyslogTarget : public CLogTarget {
 public:
  /// No source registered yet.
  explicit CLocalSyslogTarget(std::string name);
  ~CLocalSyslogTarget() override;

  /// The setting has no options. Forgets the registration, so that the next message registers
  /// the source again. Never throws.
  void reconfigure(std::string setting) override;
  /// Registers the log name as the source when not registered, then reports the text with the
  /// severity's event type and id (info and the kinds without their own row: information
  /// 0x40000001; warning 0x80000002; error or several bits: error 0xC0000003) at the facility.
  /// A text longer than the system log takes in one report is cut to fit, with a mark
  /// (`fitText`). Never throws.
  void output(std::string hostName, std::string logName, uint32_t threadId, std::string threadName,
              std::string module, int32_t facility, int32_t severity, int32_t messageNumber,
              int32_t reasonNumber, std::string text) override;

 private:
  bool _registered = false;  // stands in for the event source handle
};

}  // namespace qelm
