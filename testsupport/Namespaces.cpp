/*
 * Wraps unshare and mount so that a test child can get private namespaces. Failures are reported
 * as text, except for the exec-time bind, which returns errno. enterPrivateNamespaces must run in
 * a single-threaded forked child. privateNamespacesRefused forks such a child to try it and reads
 * the error text back through a pipe. mountTmpfs is meant for use after entering.
 */
#include "testsupport/Namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

std::string failure(const std::string& what, int code) { return what + ": " + std::strerror(code); }

std::string writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failure(std::string("open ") + path, errno);
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Saved before close, which may overwrite errno.
  const int code = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size()))
    return failure(std::string("write ") + path, code);
  return std::string();
}

}  // namespace

std::string enterPrivateNamespaces() {
  // The ids must be read before unshare: inside, an unmapped id reads as the overflow id.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failure("unshare", errno);
  // Without a mapping, files and sockets cannot be created in the new mounts (EOVERFLOW).
  std::string error = writeProcFile("/proc/self/setgroups", "deny");
  if (error.empty())
    error =
        writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
  if (error.empty())
    error =
        writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  if (!error.empty()) return error;
  // Recursive and private, so mounts made here do not propagate back to the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failure("make mounts private", errno);
  }
  return std::string();
}

std::string privateNamespacesRefused() {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return failure("pipe", errno);
  const pid_t pid = ::fork();
  if (pid < 0) return failure("fork", errno);
  if (pid == 0) {
    ::close(pipeFds[0]);
    const std::string error = enterPrivateNamespaces();
    // The child always exits 0. Its error text travels through the pipe, so an empty pipe with
    // another exit status means the child crashed.
    if (!error.empty()) (void)!::write(pipeFds[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string reason;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) reason.append(buffer, got);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (reason.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    return "the probe child did not end normally";
  }
  return reason;
}

std::string mountTmpfs(const std::string& folder, size_t bytes, size_t inodes) {
  std::string options = "size=" + std::to_string(bytes);
  // nr_inodes is given only when non-zero, so that 0 leaves the kernel's default.
  if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return failure("mount tmpfs on " + folder, errno);
  }
  return std::string();
}

int bindInPrivateMountNamespace(const char* file, const char* target) {
  // Each step returns errno directly and builds no strings, so the function stays usable between
  // fork and exec.
  if (::unshare(CLONE_NEWNS) != 0) return errno;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  if (::mount(file, target, nullptr, MS_BIND, nullptr) != 0) return errno;
  return 0;
}

}  // namespace testsupport
