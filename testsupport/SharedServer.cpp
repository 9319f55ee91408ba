/*
 * Keeps one long-lived TFTP server of each kind shared by test processes, described in a key=value
 * state file under a state folder. startShared stops any earlier server of that kind. It then
 * either records why the kind cannot run here, or launches the server with a fresh root folder and
 * records its address, port, root, pid, binary and log. get reads that file inside a test and
 * checks that the recorded process still runs the binary. stopShared stops the process group and
 * removes both the folder and the file.
 */
#include "testsupport/SharedServer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef TESTSUPPORT_STATE_DIR
#error "TESTSUPPORT_STATE_DIR must name the build folder's place for the shared servers' state"
#endif

namespace testsupport {
namespace {

// Digits only, at most max; nothing else accepted.
bool readNumber(const std::string& text, unsigned long max, unsigned long& out) {
  // Empty text, or text over ten characters, is rejected before any digit is read.
  if (text.empty() || text.size() > 10) return false;
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // Decimal accumulation: "8080" goes 8, 80, 808, 8080.
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  // out is left untouched on every rejection.
  if (value > max) return false;
  out = value;
  return true;
}

std::string folderFor(ServerKind kind, const std::string& stateDir) {
  return stateDir + "/" + serverKindName(kind);
}

void writeState(const SharedServer& state, const std::string& path) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "kind=" << serverKindName(state.kind) << "\n";
    // A state with a reason holds only kind and unavailable, which readState accepts without the
    // server fields.
    if (!state.unavailable.empty()) {
      out << "unavailable=" << state.unavailable << "\n";
    } else {
      out << "address=" << state.address << "\n"
          << "port=" << state.port << "\n"
          << "root=" << state.root << "\n"
          << "pid=" << state.pid << "\n"
          << "binary=" << state.binary << "\n"
          << "log=" << state.log << "\n";
    }
    out.close();
    // Closing before the check catches failed writes; the throw happens before the rename, so an
    // existing state file stays as it was.
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  // Readers never see half a file.
  std::filesystem::rename(temporary, path);
}

}  // namespace

std::string SharedServer::serverText() const { return address + ":" + std::to_string(port); }

std::string SharedServer::stateFile(ServerKind kind, const std::string& stateDir) {
  return stateDir + "/" + serverKindName(kind) + ".state";
}

std::string SharedServer::defaultStateDir() { return TESTSUPPORT_STATE_DIR; }

SharedServer SharedServer::readState(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("no state file " + path);
  SharedServer state;
  bool haveKind = false;
  std::string line;
  const auto damaged = [&path](const std::string& why) {
    return std::runtime_error("damaged state file " + path + ": " + why);
  };
  // Blank lines are skipped and unknown keys are ignored. A repeated key keeps its last value.
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Splitting at the first '=' lets a value such as a path contain '='.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) throw damaged("no '=' in '" + line + "'");
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    unsigned long number = 0;
    if (key == "kind") {
      const auto kind = serverKindFromName(value);
      if (!kind) throw damaged("unknown kind '" + value + "'");
      state.kind = *kind;
      haveKind = true;
    } else if (key == "address") {
      state.address = value;
    } else if (key == "port") {
      // Port 0 counts as bad, as does anything above 65535.
      if (!readNumber(value, 65535, number) || number == 0) {
        throw damaged("bad port '" + value + "'");
      }
      state.port = static_cast<uint16_t>(number);
    } else if (key == "root") {
      state.root = value;
    } else if (key == "pid") {
      // Pid 0 is rejected along with anything beyond 0x7fffffff.
      if (!readNumber(value, 0x7fffffff, number) || number == 0) {
        throw damaged("bad pid '" + value + "'");
      }
      state.pid = static_cast<pid_t>(number);
    } else if (key == "binary") {
      state.binary = value;
    } else if (key == "log") {
      state.log = value;
    } else if (key == "unavailable") {
      state.unavailable = value;
    }
  }
  if (!haveKind) throw damaged("no kind");
  // log is not required; a running-server state must have the other five fields.
  if (state.unavailable.empty() && (state.address.empty() || state.port == 0 ||
                                    state.root.empty() || state.pid == 0 || state.binary.empty())) {
    throw damaged("address, port, root, pid or binary missing");
  }
  return state;
}

SharedServer SharedServer::get(ServerKind kind) {
  const std::string path = stateFile(kind, defaultStateDir());
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error("no state file " + path +
                             ": the test must require the CTest fixture tftp_servers "
                             "(FIXTURES_REQUIRED tftp_servers)");
  }
  SharedServer state = readState(path);
  if (state.kind != kind) throw std::runtime_error("state file " + path + " names another kind");
  // An unavailable state is returned without a process check, so callers must look at unavailable
  // before using the address.
  if (state.unavailable.empty() && !serverRunning(state.pid, state.binary)) {
    throw std::runtime_error(std::string("the shared ") + serverKindName(kind) + " (pid " +
                             std::to_string(state.pid) + ") no longer runs; see " + state.log);
  }
  return state;
}

SharedServer SharedServer::startShared(ServerKind kind, const std::string& stateDir,
                                       std::chrono::seconds lifetime) {
  // Stopping first clears a server and folder left by an earlier run, so the new launch starts
  // from an empty root.
  stopShared(kind, stateDir);
  std::filesystem::create_directories(stateDir);

  SharedServer state;
  state.kind = kind;
  state.unavailable = serverCannotRunReason(kind);
  if (!state.unavailable.empty()) {
    writeState(state, stateFile(kind, stateDir));
    return state;
  }

  const std::string folder = folderFor(kind, stateDir);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/root");
  state.address = "127.0.0.1";
  state.root = folder + "/root";
  state.binary = serverBinary(kind);
  state.log = folder + "/server.log";
  // dieWithParent is false, so the server outlives the process that started it, up to lifetime.
  const LaunchedServer launched = launchServer(kind, state.root, state.log, lifetime, false);
  state.pid = launched.pid;
  state.port = launched.port;
  try {
    writeState(state, stateFile(kind, stateDir));
  } catch (...) {
    stopServer(state.pid, state.binary);
    throw;
  }
  return state;
}

bool SharedServer::stopShared(ServerKind kind, const std::string& stateDir) {
  const std::string path = stateFile(kind, stateDir);
  bool stopped = false;
  if (std::filesystem::exists(path)) {
    // readState throws std::runtime_error on a missing or damaged file, which is caught here.
    try {
      const SharedServer state = readState(path);
      if (state.unavailable.empty()) stopped = stopServer(state.pid, state.binary);
    } catch (const std::runtime_error&) {
      // A damaged file names no process we could safely stop; it goes below.
    }
  }
  // Removal errors are ignored; the result only reports whether a running server was stopped.
  std::error_code ignored;
  std::filesystem::remove_all(folderFor(kind, stateDir), ignored);
  std::filesystem::remove(path, ignored);
  return stopped;
}

}  // namespace testsupport
