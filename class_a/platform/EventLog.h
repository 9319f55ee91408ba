// The operating system's event log, on Linux the system log through syslog(3). Every call goes
// through one process-wide sink: syslog(3) by default, a recorder in tests, so that tests never
// write to the machine's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelm::platform {

/// The kinds of event the log reports (the event log's information, warning and error types).
enum class EventType { kInformation, kWarning, kError };

class EventLogSink {
 public:
  virtual ~EventLogSink();

  /// Names the program in the reports that follow (syslog: openlog(source, LOG_PID, LOG_USER)).
  /// The sink keeps its own copy of `source`.
  virtual void registerSource(const std::string& source) = 0;
  /// Reports one event. `priority` is syslog's facility | level; type and id are the event's own,
  /// which syslog has no field for. The text is written as it stands, never as a format.
  virtual void report(EventType type, uint32_t eventId, int priority, const std::string& text) = 0;
  /// The most bytes of text that `report` delivers whole under the source registered last; a
  /// longer text may be lost whole, so the caller cuts it first. This base has no limit
  /// (SIZE_MAX).
  virtual size_t textRoom();
};

/// The sink in use.
EventLogSink& eventLogSink();

/// Makes `sink` the one in use (null: syslog(3) again) and returns the one installed before it
/// (null for syslog(3)). Must not race with a report on another thread.
EventLogSink* setEventLogSink(EventLogSink* sink);

/// syslog's priority for a log facility number (0-23 are syslog.h's facilities, any other number
/// is "user") and an event type (information LOG_INFO, warning LOG_WARNING, error LOG_ERR).
int syslogPriority(int32_t facility, EventType type);

}  // namespace qelm::platform
