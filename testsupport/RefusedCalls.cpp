/*
 * Runs a body in a forked child after installing a seccomp filter there, and carries the body's
 * text back to the parent through a pipe. install() builds a classic BPF program that checks the
 * architecture, then for each refused call compares the call number and, when asked, tests bits of
 * one argument, returning an errno action on a match. runRefusing forks, reads the pipe to its
 * end, reaps the child, and appends a note when the child did not exit with 0.
 */
#include "testsupport/RefusedCalls.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>

namespace testsupport {

namespace {

// The filter: on x86-64, each refused call returns its error; everything else goes on. Each
// refusal loads the call's number anew, since an argument's check replaces it.
std::string install(const std::vector<RefusedCall>& refused) {
  // The JEQ on x86-64 jumps over the ALLOW; any other architecture falls into it, so its calls all
  // go through.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  for (const RefusedCall& call : refused) {
    // seccomp_data holds six arguments, indexes 0 to 5.
    if (call.argument > 5) return "no system call has an argument " + std::to_string(call.argument);
    const bool checked = call.argument >= 0;
    // The error is masked to the data bits, so a number too large is cut rather than spilling into
    // the action bits.
    const auto refusal = static_cast<uint32_t>(SECCOMP_RET_ERRNO | (call.error & SECCOMP_RET_DATA));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // Jump offsets count instructions after the jump. A mismatch skips only the RET, or else the
    // argument load, the JSET and the RET, and lands on the next call's load.
    const unsigned char notThisCall = checked ? 3 : 1;
    program.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0, notThisCall));
    if (checked) {
      // The low half of the 64-bit argument, on a little-endian machine.
      const auto at = static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * call.argument);
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at));
      // JSET is true when any of bits is set in the loaded word; true falls into the refusal,
      // false skips it.
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, call.bits, 0, 1));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refusal));
  }
  // Calls that no entry refused are allowed.
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // PR_SET_NO_NEW_PRIVS lets a process without privileges install a filter. The filter then holds
  // for this child and anything it execs.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    return std::string("seccomp: ") + std::strerror(errno);
  }
  return "";
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string runRefusing(const std::vector<RefusedCall>& refused,
                        const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return std::string("fork: ") + std::strerror(error);
  }
  if (child == 0) {
    ::close(ends[0]);
    // When install fails, its text replaces the body's, so the body never runs without the filter.
    std::string text = install(refused);
    if (text.empty()) {
      try {
        text = body();
      } catch (const std::exception& e) {
        text = std::string("exception: ") + e.what();
      } catch (...) {
        text = "an exception of another kind";
      }
    }
    // The child leaves with _exit after writing, so exit handlers and stdio buffers copied from
    // the parent do not run twice.
    writeAll(ends[1], text);
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  // Reading ends at end of file, which comes when the child's write end closes as it exits;
  // O_CLOEXEC keeps that end out of any program the child execs.
  for (;;) {
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The raw status is appended to whatever text arrived: for example, a child killed by SIGKILL
  // shows status 9.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    text += "[the child ended with status " + std::to_string(status) + "]";
  }
  return text;
}

}  // namespace testsupport
