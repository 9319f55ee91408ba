// A test's event log: installed for its lifetime in place of syslog(3), it records registrations
// and reports, so that no test writes to the machine's log.
#pragma once

#include "platform/EventLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platformtest {

class RecordingEventLog : public qelm::platform::EventLogSink {
 public:
  struct Report {
    qelm::platform::EventType type;
    uint32_t id;
    int priority;
    std::string text;
  };

  RecordingEventLog() : _previous(qelm::platform::setEventLogSink(this)) {}
  ~RecordingEventLog() override { qelm::platform::setEventLogSink(_previous); }
  RecordingEventLog(const RecordingEventLog&) = delete;
  RecordingEventLog& operator=(const RecordingEventLog&) = delete;

  void registerSource(const std::string& source) override { sources.push_back(source); }
  void report(qelm::platform::EventType type, uint32_t id, int priority,
              const std::string& text) override {
    reports.push_back(Report{type, id, priority, text});
  }
  size_t textRoom() override { return room; }

  std::vector<std::string> sources;
  std::vector<Report> reports;
  size_t room = SIZE_MAX;  // what textRoom tells

 private:
  qelm::platform::EventLogSink* _previous;
};

}  // namespace platformtest
