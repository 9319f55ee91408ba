// One real TFTP server (tftpd-hpa or atftpd) for one test: started on 127.0.0.1 over a fresh
// temporary folder when constructed, stopped and its folder removed when destroyed. The server
// also ends if the constructing thread ends first, and after its lifetime in any case, so a test
// that dies does not leave it running. For a server shared by many tests see SharedServer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "testsupport/ServerLauncher.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class RealServer {
 public:
  /// Starts the server and waits until it answers. Throws std::runtime_error when it cannot be
  /// started (not unpacked, serverCannotRunReason, no answer); nothing is left behind then.
  explicit RealServer(ServerKind kind, std::chrono::seconds lifetime = std::chrono::seconds(600));
  /// stop(), then the folder goes.
  ~RealServer();
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  /// Stops the server (idempotent). Returns false when it had already ended by itself.
  bool stop();

  ServerKind kind() const { return _kind; }
  uint16_t port() const { return _port; }
  /// "127.0.0.1:PORT".
  std::string serverText() const;
  /// The folder it serves: files put here can be read, uploads arrive here.
  const std::string& root() const { return _root; }
  /// Process group leader; 0 once stopped.
  pid_t pid() const { return _pid; }
  /// What the server wrote so far (for failure messages).
  std::string logText() const;

 private:
  ServerKind _kind;
  TempDir _dir;
  std::string _root;
  std::string _log;
  pid_t _pid = 0;
  uint16_t _port = 0;
};

}  // namespace testsupport
