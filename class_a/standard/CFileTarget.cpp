#include "standard/CFileTarget.h"

#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "standard/CException.h"
#include "standard/CStdOutTarget.h"
#include "standard/CThrow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qelm {

CFileTarget::CFileTarget(std::string name) : CLogTarget(std::move(name)) {}

CFileTarget::~CFileTarget() = default;

void CFileTarget::reconfigure(std::string setting) { _fileName = std::move(setting); }

std::string CFileTarget::fileName() { return _fileName; }

void CFileTarget::output(std::string /*hostName*/, std::string /*logName*/, uint32_t threadId,
                         std::string threadName, std::string module, int32_t /*facility*/,
                         int32_t severity, int32_t /*messageNumber*/, int32_t /*reasonNumber*/,
                         std::string text) {
  try {
    const std::string name = fileName();
    if (name.empty()) {
      QELM_THROW("CFileTarget::output", CMessage("Cannot open log file target."),
                 CMessage("File name must be specified."));
    }
    _append(name, CStdOutTarget::line(severity, threadName, threadId, module, text) + "\n");
  } catch (const CException& e) {
    // A failure of the name's evaluation names this target too.
    _throwAsOwn(e);
  }
}

void CFileTarget::_throwAsOwn(const CException& failure) {
  CException copy(failure);
  copy.setObject(this);
  throw copy;
}

void CFileTarget::_append(const std::string& name, const std::string& line) {
  // O_APPEND puts every write at the end as one step, so lines of several logs or processes
  // sharing the file stay whole. The log's lock is held meanwhile: the open must not wait, as
  // it would for a FIFO nobody reads, and the helper's never does; it takes a regular file only
  // (a FIFO, a terminal or another device is refused, and never made the controlling terminal).
  const int fd =
      platform::openRegularFile(name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, nullptr, 0644);
  if (fd < 0) {
    QELM_THROW_SYS("CFileTarget::output", platform::lastError(),
                   CMessage("Cannot open log file '%1'.") << name, CMessage());
  }
  // A line that does not reach the disk must not pass unnoticed: a short write is continued, a
  // failed write or close is reported.
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written > 0) {
      data += written;
      left -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A write that moves nothing would loop for ever: taken as a full device.
    const int code = written < 0 ? platform::lastError() : ENOSPC;
    ::close(fd);
    QELM_THROW_SYS("CFileTarget::output", code, CMessage("Cannot write log file '%1'.") << name,
                   CMessage());
  }
  // Linux releases the descriptor even when close fails, so it is never closed twice.
  if (::close(fd) != 0) {
    QELM_THROW_SYS("CFileTarget::output", platform::lastError(),
                   CMessage("Cannot write log file '%1'.") << name, CMessage());
  }
}

}  // namespace qelm
