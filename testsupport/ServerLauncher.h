// Starting and stopping Debian's tftpd-hpa and atftpd as test peers. The binaries come unpacked
// from scripts/fetch-tftp-servers (never installed: that would start a service on port 69). A
// server runs on 127.0.0.1 in its own process group, under coreutils' timeout as a lifetime cap,
// with its output in a log file; it is stopped by process group id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace testsupport {

enum class ServerKind { kTftpdHpa, kAtftpd };

/// "tftpd-hpa" or "atftpd".
const char* serverKindName(ServerKind kind);
/// serverKindName with '_' for '-', as parameterised test names need ("tftpd_hpa").
std::string serverKindTestName(ServerKind kind);
/// Prints serverKindName (gtest uses it for parameters).
std::ostream& operator<<(std::ostream& out, ServerKind kind);
/// The kind for serverKindName's text; nothing for another text.
std::optional<ServerKind> serverKindFromName(const std::string& name);

/// Path of the unpacked server program.
std::string serverBinary(ServerKind kind);

/// "" when the server can run on this machine as this user; else why it cannot. A missing binary
/// is not such a reason (launchServer fails on it): the test scripts always fetch the servers.
std::string serverCannotRunReason(ServerKind kind);

struct LaunchedServer {
  pid_t pid = 0;  // leader of the server's process group
  uint16_t port = 0;
};

/// Starts kind on 127.0.0.1 on a free port, serving rootDir (which must exist) and accepting
/// uploads of new files; standard output and error go to logFile. The process ends by itself
/// after lifetime; with dieWithParent it also ends when the calling thread ends. Returns once
/// the server answers a request. Throws std::runtime_error when the binary is missing, the
/// server cannot run here, or it never answers (after a few ports); nothing is left running then.
LaunchedServer launchServer(ServerKind kind, const std::string& rootDir, const std::string& logFile,
                            std::chrono::seconds lifetime, bool dieWithParent);

/// Stops the process group led by pid, provided pid still runs binary (a recycled pid is left
/// alone): SIGTERM, then SIGKILL when it has not gone within half a second. Reaps it when it is
/// the caller's child. Returns false when no such process was running.
bool stopServer(pid_t pid, const std::string& binary);

/// True while pid runs binary (its command line names it) and has not ended.
bool serverRunning(pid_t pid, const std::string& binary);

/// True when a TFTP server on 127.0.0.1:port answers a read request within timeout.
bool serverAnswers(uint16_t port, std::chrono::milliseconds timeout);

}  // namespace testsupport
