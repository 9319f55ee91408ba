#include "standard/CLocalSyslogTarget.h"

#include "platform/EventLog.h"
#include "standard/CException.h"

#include <exception>
#include <utility>

namespace qelm {

namespace {

struct Event {
  platform::EventType type;
  uint32_t id;
};

// The severity is taken as a whole: a value with several bits is an error event.
Event eventOf(int32_t severity) {
  constexpr Event information{platform::EventType::kInformation, 0x40000001u};
  switch (severity) {
    case CException::severityInfo:
    case CException::severityDebug:
    case CException::severityAudit:
    case CException::severityVerbose:
      return information;
    case CException::severityWarning:
      return {platform::EventType::kWarning, 0x80000002u};
    default:
      return {platform::EventType::kError, 0xC0000003u};
  }
}

}  // namespace

CLocalSyslogTarget::CLocalSyslogTarget(std::string name) : CLogTarget(std::move(name)) {}

// syslog has nothing to deregister: closelog would rename every later report of the process.
CLocalSyslogTarget::~CLocalSyslogTarget() = default;

void CLocalSyslogTarget::reconfigure(std::string /*setting*/) { _registered = false; }

void CLocalSyslogTarget::output(std::string /*hostName*/, std::string logName,
                                uint32_t /*threadId*/, std::string /*threadName*/,
                                std::string /*module*/, int32_t facility, int32_t severity,
                                int32_t /*messageNumber*/, int32_t /*reasonNumber*/,
                                std::string text) {
  try {
    platform::EventLogSink& sink = platform::eventLogSink();
    if (!_registered) {
      sink.registerSource(logName);
      _registered = true;
    }
    const Event event = eventOf(severity);
    // A text too long for the system log would be lost whole: cut, it arrives with a mark.
    sink.report(event.type, event.id, platform::syslogPriority(facility, event.type),
                fitText(text, sink.textRoom()));
  } catch (const std::exception&) {
    // The system log is the last resort: a report that cannot be made (no memory for the
    // source's name) is dropped.
  }
}

}  // namespace qelm
