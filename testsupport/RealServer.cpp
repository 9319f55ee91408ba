/*
 * Builds a temporary folder holding a root to serve and a log file, launches a server of the given
 * kind over them, and keeps its process id and port. stop() ends the process once, and the
 * destructor calls it before the folder member is destroyed.
 */
#include "testsupport/RealServer.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

RealServer::RealServer(ServerKind kind, std::chrono::seconds lifetime)
    : _kind(kind), _dir(std::string("corval-") + serverKindName(kind) + "-") {
  _root = _dir.file("root");
  _log = _dir.file("server.log");
  // _dir is already fully built here, so throwing still destroys it and leaves no folder behind.
  if (::mkdir(_root.c_str(), 0755) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + _root);
  }
  const LaunchedServer launched = launchServer(kind, _root, _log, lifetime, true);
  _pid = launched.pid;
  _port = launched.port;
}

RealServer::~RealServer() { stop(); }

bool RealServer::stop() {
  // A pid of 0 means already stopped, so a second call touches no process and returns false.
  if (_pid == 0) return false;
  const bool wasRunning = stopServer(_pid, serverBinary(_kind));
  _pid = 0;
  return wasRunning;
}

std::string RealServer::serverText() const { return "127.0.0.1:" + std::to_string(_port); }

std::string RealServer::logText() const { return readFileText(_log); }

}  // namespace testsupport
