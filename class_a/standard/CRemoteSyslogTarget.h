// The log target of kind "rsyslog": every message as one UDP datagram in the BSD syslog layout
// (RFC 3164) to the server that the setting names. The socket is opened once, by the
// constructor, and closed by the destructor.
#pragma once

#include "standard/CEndpoint.h"
#include "standard/CLogTarget.h"
#include "standard/CSockDgram.h"

#include <cstdint>
#include <string>

namespace qelm {

class CRemoteSyslogTarget : public CLogTarget {
 public:
  /// The syslog port of RFC 3164, taken when the setting names none or port 0.
  static constexpr uint32_t kSyslogPort = 514;

  /// Opens a dual-stack socket on [::]:0, else an IPv4 one on 0.0.0.0:0; a socket that opens
  /// neither way only makes every send fail. No server yet.
  explicit CRemoteSyslogTarget(std::string name);
  /// Closes the socket.
  ~CRemoteSyslogTarget() override;

  /// Sets the server from a host name or address (port 514), or from endpoint text ("a.b.c.d:p",
  /// "name:p", "[v6]:p", a bare IPv6 address; port 0 means 514). Throws "Cannot configure remote
  /// syslog target." with "No remote target specified." for an empty setting and "Remote syslog
  /// target does not evaluate to a valid IP address." for one that neither resolves nor parses;
  /// the server is then left as it was.
  void reconfigure(std::string setting) override;
  /// Sends "<PRI> date host [log name] text" as one datagram without terminator or line end;
  /// PRI = facility * 8 + the syslog severity (info, audit 6; warning 4; error 3; debug, verbose
  /// 7; several bits 3). A text too long for one UDP datagram (65,507 bytes in all to an IPv4
  /// server, 65,527 to an IPv6 one) is cut to fit, with a mark (`fitText`). A datagram that
  /// cannot be sent is dropped. Never throws but for memory.
  void output(std::string hostName, std::string logName, uint32_t threadId, std::string threadName,
              std::string module, int32_t facility, int32_t severity, int32_t messageNumber,
              int32_t reasonNumber, std::string text) override;

  CEndpoint server() const { return _server; }

 private:
  CSockDgram _socket;  // owned: closed by the destructor
  CEndpoint _server;
};

}  // namespace qelm
