#include "platform/EventLog.h"

#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

namespace qelm::platform {

namespace {

// The kernel refuses an AF_UNIX datagram longer than its socket's send buffer less this (EMSGSIZE).
constexpr int kUnixDatagramOverhead = 32;
// The kernel's own default send buffer (net.core.wmem_default), should no socket tell.
constexpr int kDefaultSendBuffer = 212992;
// What syslog(3) puts before the text: "<PRI>" (at most 191, the last facility's debug), the
// time "Mmm dd hh:mm:ss " (the C locale's, whatever the process's), then the ident, the
// process id in brackets and ": ".
constexpr size_t kPriorityRoom = sizeof "<191>" - 1;
constexpr size_t kTimeRoom = sizeof "Mmm dd hh:mm:ss " - 1;
constexpr size_t kProcessIdFrame = sizeof "[]: " - 1;

// The longest datagram that syslog(3) can hand to /dev/log. Its socket is a new AF_UNIX datagram
// socket on which it never sets a send buffer, so it has the system's default, which a socket of
// the same kind tells; asked once.
size_t datagramLimit() {
  static const size_t limit = [] {
    int size = kDefaultSendBuffer;
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
      socklen_t length = sizeof size;
      if (::getsockopt(probe, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) {
        size = kDefaultSendBuffer;
      }
      ::close(probe);
    }
    return size > kUnixDatagramOverhead ? static_cast<size_t>(size - kUnixDatagramOverhead) : 0;
  }();
  return limit;
}

// syslog(3) as the event log. openlog keeps the ident pointer, so every source name stays in
// storage that lives as long as the process; closelog is never called, since it puts the ident
// back to the program's name for everything that logs afterwards.
class SyslogSink : public EventLogSink {
 public:
  void registerSource(const std::string& source) override {
    const std::lock_guard<std::mutex> guard(_lock);
    _ident = &*_idents.insert(source).first;
    ::openlog(_ident->c_str(), LOG_PID, LOG_USER);
  }

  void report(EventType /*type*/, uint32_t /*eventId*/, int priority,
              const std::string& text) override {
    ::syslog(priority, "%s", text.c_str());
  }

  // syslog(3) sends the header and the text as one datagram and, when the kernel refuses it as
  // too long, drops both without a word.
  size_t textRoom() override {
    size_t identSize = 0;
    {
      // Without a source of its own, syslog(3) names the program.
      const std::lock_guard<std::mutex> guard(_lock);
      identSize = _ident != nullptr ? _ident->size() : std::strlen(program_invocation_short_name);
    }
    const size_t header =
        kPriorityRoom + kTimeRoom + identSize + kProcessIdFrame + std::to_string(::getpid()).size();
    const size_t limit = datagramLimit();
    return limit > header ? limit - header : 0;
  }

 private:
  std::mutex _lock;
  std::set<std::string> _idents;        // guarded by _lock; nodes never move
  const std::string* _ident = nullptr;  // guarded by _lock; the one openlog has, in _idents
};

// Never destroyed: a log may report while the process ends.
SyslogSink& syslogSink() {
  static SyslogSink* const sink = new SyslogSink;
  return *sink;
}

std::atomic<EventLogSink*> installed{nullptr};

}  // namespace

EventLogSink::~EventLogSink() = default;

size_t EventLogSink::textRoom() { return SIZE_MAX; }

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
