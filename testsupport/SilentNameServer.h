// A name server that never answers, for the name look-ups of a child program: a UDP socket on
// port 53 of a loopback address of its own (127.53.x.y), and a resolv.conf that names only it. A
// child started with ProgramOptions::resolvConf = `resolvConf()` reads that file as
// /etc/resolv.conf, so its look-up of a name that /etc/hosts lacks waits out the resolver's
// time-out (30 s, one try, for each of getaddrinfo and the gethostbyname fallback) while nothing
// leaves the machine. Port 53 and the child's mount namespace need root. One test thread uses an
// object.
#pragma once

#include "testsupport/TempDir.h"
#include "testsupport/UdpSocket.h"

#include <chrono>
#include <memory>
#include <string>

namespace testsupport {

class SilentNameServer {
 public:
  /// Binds the socket and writes the file; never throws: see `refused`.
  SilentNameServer();
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  /// Why the server cannot be had (for GTEST_SKIP), or "" when it runs.
  const std::string& refused() const { return _refused; }
  /// The resolv.conf that names it.
  std::string resolvConf() const { return _dir.file("resolv.conf"); }
  /// Waits up to `limit` for a query that asks for `name`; whether one came (a program is then
  /// in its look-up). Queries for other names, and earlier ones, are read past.
  bool waitForQuery(const std::string& name, std::chrono::milliseconds limit) const;

 private:
  TempDir _dir{"silent-name-server-"};
  std::unique_ptr<UdpSocket> _socket;
  std::string _refused;
};

}  // namespace testsupport
