// A real TFTP server shared by every test of a CTest run through the fixture "tftp_servers": its
// setup tests (one per server kind, running testsupport_server) start tftpd-hpa and atftpd and
// write a state file under the build folder; its cleanup tests stop them. A test reads the state
// with SharedServer::get.
//
// A test executable opts in by making its tests require the fixture: every test of it,
//   gtest_discover_tests(tftp_client_test DISCOVERY_TIMEOUT 60
//                        PROPERTIES FIXTURES_REQUIRED tftp_servers)
// or only the tests of some suites, with two discovery calls split by a gtest filter (as
// testsupport/CMakeLists.txt does for its suite SharedServerTest):
//   gtest_discover_tests(tftp_client_test DISCOVERY_TIMEOUT 60 TEST_FILTER "-*RealPeers.*")
//   gtest_discover_tests(tftp_client_test DISCOVERY_TIMEOUT 60 TEST_FILTER "*RealPeers.*"
//                        PROPERTIES FIXTURES_REQUIRED tftp_servers)
// and link testsupport. Tests run in parallel against the same server: each uses file names of
// its own. A setup that fails leaves the tests that require the fixture "Not Run" (failed).
//
// State file <build>/tftp-servers/<kind>.state, one key=value a line:
//   kind=atftpd
//   address=127.0.0.1
//   port=10542
//   root=<build>/tftp-servers/atftpd/root
//   pid=12345
//   binary=<source>/.cache/tftp-servers/root/usr/sbin/atftpd
//   log=<build>/tftp-servers/atftpd/server.log
// pid leads the server's process group (it is coreutils' timeout, which runs the server).
// or, when the server cannot run on this machine (tftpd-hpa without root):
//   kind=tftpd-hpa
//   unavailable=tftpd-hpa runs only as root
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "testsupport/ServerLauncher.h"

namespace testsupport {

struct SharedServer {
  ServerKind kind = ServerKind::kTftpdHpa;
  std::string address;
  uint16_t port = 0;
  std::string root;
  pid_t pid = 0;
  std::string binary;
  std::string log;
  /// Not empty when the server cannot run here: the reason (a test skips with it); the other
  /// fields are then empty.
  std::string unavailable;

  /// "127.0.0.1:PORT".
  std::string serverText() const;

  /// The server the fixture started for this build folder. Throws std::runtime_error when there
  /// is no state file (the test does not require the fixture "tftp_servers"), the file is
  /// damaged, or the server named in it no longer runs.
  static SharedServer get(ServerKind kind);

  /// Setup side: stops a server left by an interrupted run, then starts kind over a fresh folder
  /// and writes the state file (or one saying it is unavailable). The server outlives the
  /// caller, up to lifetime. Throws std::runtime_error when it cannot be started.
  static SharedServer startShared(ServerKind kind, const std::string& stateDir,
                                  std::chrono::seconds lifetime = std::chrono::seconds(3600));
  /// Cleanup side: stops the server named in the state file, removes its folder and the file.
  /// Returns false when no server of that state was running.
  static bool stopShared(ServerKind kind, const std::string& stateDir);

  /// <stateDir>/<kind>.state
  static std::string stateFile(ServerKind kind, const std::string& stateDir);
  /// The build folder's state folder, where get looks.
  static std::string defaultStateDir();
  /// Reads a state file; throws std::runtime_error when it is missing or damaged.
  static SharedServer readState(const std::string& path);
};

}  // namespace testsupport
