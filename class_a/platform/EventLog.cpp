#include "platform/EventLog.h"

#include <syslog.h>

#include <atomic>
#include <mutex>
#include <set>

namespace qelm::platform {

namespace {

// syslog(3) as the event log. openlog keeps the ident pointer, so every source name stays in
// storage that lives as long as the process; closelog is never called, since it puts the ident
// back to the program's name for everything that logs afterwards.
class SyslogSink : public EventLogSink {
 public:
  void registerSource(const std::string& source) override {
    const std::lock_guard<std::mutex> guard(_lock);
    const char* ident = _idents.insert(source).first->c_str();
    ::openlog(ident, LOG_PID, LOG_USER);
  }

  void report(EventType /*type*/, uint32_t /*eventId*/, int priority,
              const std::string& text) override {
    ::syslog(priority, "%s", text.c_str());
  }

 private:
  std::mutex _lock;
  std::set<std::string> _idents;  // guarded by _lock; nodes never move
};

// Never destroyed: a log may report while the process ends.
SyslogSink& syslogSink() {
  static SyslogSink* const sink = new SyslogSink;
  return *sink;
}

std::atomic<EventLogSink*> installed{nullptr};

}  // namespace

EventLogSink::~EventLogSink() = default;

EventLogSink& eventLogSink() {
  EventLogSink* sink = installed.load();
  return sink != nullptr ? *sink : syslogSink();
}

EventLogSink* setEventLogSink(EventLogSink* sink) { return installed.exchange(sink); }

int syslogPriority(int32_t facility, EventType type) {
  const int code = facility >= 0 && facility <= 23 ? facility << 3 : LOG_USER;
  switch (type) {
    case EventType::kInformation:
      return code | LOG_INFO;
    case EventType::kWarning:
      return code | LOG_WARNING;
    case EventType::kError:
      return code | LOG_ERR;
  }
  return code | LOG_ERR;
}

}  // namespace qelm::platform
