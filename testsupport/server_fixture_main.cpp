// Setup and cleanup of the CTest fixture tftp_servers: starts or stops one shared real TFTP
// server for the build folder (see SharedServer.h).
//   testsupport_server start KIND     KIND: tftpd-hpa or atftpd
//   testsupport_server stop KIND
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "testsupport/ServerLauncher.h"
#include "testsupport/SharedServer.h"

int main(int argc, char** argv) {
  using testsupport::SharedServer;
  const std::string action = argc == 3 ? argv[1] : "";
  if (action != "start" && action != "stop") {
    std::fprintf(stderr, "usage: %s start|stop tftpd-hpa|atftpd\n", argv[0]);
    return 2;
  }
  const std::optional<testsupport::ServerKind> kind = testsupport::serverKindFromName(argv[2]);
  if (!kind.has_value()) {
    std::fprintf(stderr, "%s: unknown server kind '%s'\n", argv[0], argv[2]);
    return 2;
  }
  const std::string stateDir = SharedServer::defaultStateDir();
  try {
    if (action == "stop") {
      const bool stopped = SharedServer::stopShared(*kind, stateDir);
      std::printf("%s: %s\n", argv[2], stopped ? "stopped" : "was not running");
      return 0;
    }
    const SharedServer state = SharedServer::startShared(*kind, stateDir);
    if (!state.unavailable.empty()) {
      std::printf("%s: not started here (%s); its tests skip\n", argv[2],
                  state.unavailable.c_str());
      return 0;
    }
    std::printf("%s: pid %d on %s serving %s\n", argv[2], static_cast<int>(state.pid),
                state.serverText().c_str(), state.root.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
    return 1;
  }
}
