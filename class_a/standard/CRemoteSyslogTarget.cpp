#include "standard/CRemoteSyslogTarget.h"

#include "standard/CException.h"
#include "standard/CHostInfo.h"
#include "standard/CIPAddress.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"
#include "standard/CTimeT.h"

#include <utility>

namespace qelm {

namespace {

// RFC 3164 severity codes. The severity is taken as a whole: a value with several bits is an
// error, as it is for the event log.
int32_t syslogSeverity(int32_t severity) {
  switch (severity) {
    case CException::severityInfo:
    case CException::severityAudit:
      return 6;  // informational
    case CException::severityWarning:
      return 4;  // warning
    case CException::severityDebug:
    case CException::severityVerbose:
      return 7;  // debug
    default:
      return 3;  // error
  }
}

// What one datagram to `server` can carry (a longer one would be refused and the message lost
// whole); an IPv4-mapped address travels as IPv4.
size_t maxPayload(const CEndpoint& server) {
  const CIPAddress& address = server.ip_address();
  const bool v6 = address.type() == CIPAddress::kTypeV6 && !address.isV6MappedV4();
  return v6 ? CSockDgram::kMaxPayloadIPv6 : CSockDgram::kMaxPayloadIPv4;
}

}  // namespace

CRemoteSyslogTarget::CRemoteSyslogTarget(std::string name) : CLogTarget(std::move(name)) {
  if (_socket.openSocket(CEndpoint(), 0, 0) == 0) return;
  // No IPv6 on this host: an IPv4 socket, which reaches IPv4 servers only.
  CEndpoint v4;
  v4.setType(CIPAddress::kTypeV4);
  _socket.openSocket(v4, 0, 0);
}

CRemoteSyslogTarget::~CRemoteSyslogTarget() { _socket.close(); }

void CRemoteSyslogTarget::reconfigure(std::string setting) {
  if (setting.empty()) {
    QELM_THROW("CRemoteSyslogTarget::reconfigure",
               CMessage("Cannot configure remote syslog target."),
               CMessage("No remote target specified."));
  }
  // Each setting starts from no server at all: the default endpoint reads as the valid "::", so
  // it cannot stand for "unset".
  CIPAddress address;
  uint32_t port = 0;
  CHostInfo host;
  if (host.resolve(setting, CHostInfo::kResolverOrder)) {
    address = host.addresses.front();
  } else {
    CEndpoint parsed;
    if (parsed.setText(setting)) {
      address = parsed.ip_address();
      port = parsed.port();
    }
  }
  if (!address.isValid()) {
    QELM_THROW("CRemoteSyslogTarget::reconfigure",
               CMessage("Cannot configure remote syslog target."),
               CMessage("Remote syslog target does not evaluate to a valid IP address."));
  }
  _server = CEndpoint(address, port == 0 ? kSyslogPort : port);
}

void CRemoteSyslogTarget::output(std::string hostName, std::string logName, uint32_t /*threadId*/,
                                 std::string /*threadName*/, std::string /*module*/,
                                 int32_t facility, int32_t severity, int32_t /*messageNumber*/,
                                 int32_t /*reasonNumber*/, std::string text) {
  // In 64 bits: a facility read from the configuration may be any 32-bit number.
  const int64_t priority = int64_t{facility} * 8 + syslogSeverity(severity);
  CMessage header("<%1> %2 %3 [%4] ");
  header << static_cast<long long>(priority) << shownTime(CTimeT::now(), Stamp::kAsctime)
         << hostName << logName;
  try {
    // A text too long for one datagram is cut to fit, with a mark, rather than lost.
    const std::string& head = header.format();
    const size_t limit = maxPayload(_server);
    const std::string datagram =
        head + fitText(text, limit > head.size() ? limit - head.size() : 0);
    // Unreachable, or an IPv6 server for an IPv4 socket: dropped.
    _socket.send(datagram.data(), datagram.size(), _server, 0);
  } catch (const CException&) {
  }
}

}  // namespace qelm
