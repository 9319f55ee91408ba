#include "tftp_base/CTFTPFDManager.h"

#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "platform/SystemError.h"
#include "standard/CException.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"
#include "tftp_base/CDescriptor.h"

#include <ace/ACE.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_stat.h>
#include <ace/OS_NS_unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <new>
#include <vector>

namespace {

using qelm::CMessage;

// New data files: read-write for the owner, readable for the rest; the umask applies.
constexpr mode_t kFileMode = 0644;
// New directories: the same with search rights.
constexpr mode_t kDirectoryMode = 0755;

ACE_OFF_T fileOffset(const qelm::CFileOffset& offset) {
  const uint64_t high = static_cast<uint32_t>(offset.highPart());
  return static_cast<ACE_OFF_T>(high << 32 | static_cast<uint32_t>(offset.lowPart()));
}

CDescriptor& own(CIDescriptor* descriptor) {
  // Every descriptor this manager hands out is a CDescriptor.
  return *static_cast<CDescriptor*>(descriptor);
}

}  // namespace

CTFTPFDManager::CTFTPFDManager(CClientController* controller) : _controller(controller) {}

CTFTPFDManager::~CTFTPFDManager() = default;

CIDescriptor* CTFTPFDManager::open(CStatePtr session) {
  assert(session.isValid() && "open needs a session record");
  CState& state = *session.get();
  if (state.isReceive() && createDirectoriesEnabled()) createDirectories(state.file());

  int flags = O_CLOEXEC;
  if (state.transmit()) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | (state.overwrite() ? O_TRUNC : O_EXCL);
  }
  const ACE_HANDLE handle = ACE_OS::open(state.file().c_str(), flags, kFileMode);
  if (handle == ACE_INVALID_HANDLE) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CTFTPFDManager::open", code, CMessage("Cannot open file '%1'.") << state.file(),
                   CMessage());
  }

  // Linux opens a directory for reading; only a regular file has blocks to send.
  if (state.transmit()) {
    ACE_stat status;
    const int statResult = ACE_OS::fstat(handle, &status);
    const int code = statResult == 0 ? 0 : qelm::platform::lastError();
    if (statResult != 0 || !S_ISREG(status.st_mode)) {
      ACE_OS::close(handle);
      if (statResult == 0 && S_ISDIR(status.st_mode)) {
        QELM_THROW_SYS("CTFTPFDManager::open", EISDIR,
                       CMessage("Cannot open file '%1'.") << state.file(), CMessage());
      }
      if (statResult == 0) {
        QELM_THROW("CTFTPFDManager::open", CMessage("Cannot open file '%1'.") << state.file(),
                   CMessage("Not a regular file."));
      }
      QELM_THROW_SYS("CTFTPFDManager::open", code,
                     CMessage("Cannot open file '%1'.") << state.file(), CMessage());
    }
  }

  auto* descriptor = new (std::nothrow) CDescriptor();
  if (descriptor == nullptr) {
    ACE_OS::close(handle);
    QELM_THROW("CTFTPFDManager::open", CMessage("Cannot open file '%1'.") << state.file(),
               CMessage("Not enough memory."));
  }
  descriptor->setHandle(handle);
  descriptor->setBinary(state.binary());
  descriptor->setName(state.file());
  descriptor->setSpareFlag(false);
  descriptor->setPosition(0);
  ++_openCount;
  return descriptor;
}

void CTFTPFDManager::close(CIDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  ACE_OS::close(own(descriptor).handle());
  delete descriptor;
  --_openCount;
}

std::vector<std::string> CTFTPFDManager::protocols() { return {"", "file"}; }

void CTFTPFDManager::_seek(CDescriptor& descriptor, const qelm::CFileOffset& offset,
                           const char* function) {
  if (offset == descriptor.position()) return;
  // An absolute seek: any distance fits, where a relative 32-bit one would not.
  if (ACE_OS::lseek(descriptor.handle(), fileOffset(offset), SEEK_SET) == -1) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS(function, code, CMessage("Cannot seek in file '%1'.") << descriptor.name(),
                   CMessage());
  }
  descriptor.setPosition(offset);
}

void CTFTPFDManager::write(const unsigned char* data, qelm::CFileOffset offset, int32_t length,
                           CIDescriptor* descriptor) {
  assert(length >= 0 && "a negative byte count is the caller's bug");
  if (descriptor == nullptr) {
    QELM_THROW("CTFTPFDManager::write", CMessage("Cannot write file."),
               CMessage("Invalid descriptor."));
  }
  CDescriptor& file = own(descriptor);
  _seek(file, offset, "CTFTPFDManager::write");
  // A regular file takes a whole block in one write unless the disk is full; the loop turns that
  // short write into the error that says so.
  size_t written = 0;
  if (ACE::write_n(file.handle(), data, static_cast<size_t>(length), &written) !=
      static_cast<ssize_t>(length)) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CTFTPFDManager::write", code,
                   CMessage("Cannot write to file '%1'.") << file.name(), CMessage());
  }
  file.setPosition(file.position() + qelm::CFileOffset(length));
}

uint32_t CTFTPFDManager::read(unsigned char* buffer, qelm::CFileOffset offset, int32_t length,
                              CIDescriptor* descriptor) {
  assert(length >= 0 && "a negative byte count is the caller's bug");
  if (descriptor == nullptr) {
    QELM_THROW("CTFTPFDManager::read", CMessage("Cannot read from file."),
               CMessage("Invalid descriptor."));
  }
  CDescriptor& file = own(descriptor);
  _seek(file, offset, "CTFTPFDManager::read");
  size_t got = 0;
  if (ACE::read_n(file.handle(), buffer, static_cast<size_t>(length), &got) < 0) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CTFTPFDManager::read", code, CMessage("Cannot read file '%1'.") << file.name(),
                   CMessage());
  }
  file.setPosition(file.position() + qelm::CFileOffset(static_cast<int64_t>(got)));
  return static_cast<uint32_t>(got);
}

qelm::CFileOffset CTFTPFDManager::stat(CIDescriptor* descriptor) {
  if (descriptor == nullptr) return 0;
  CDescriptor& file = own(descriptor);
  ACE_stat status;
  int code = 0;
  if (ACE_OS::fstat(file.handle(), &status) != 0) {
    code = qelm::platform::lastError();
  } else if (static_cast<uint64_t>(status.st_size) > UINT32_MAX) {
    // Sizes travel in 32 bits (a request's tsize, the start hook's total): a file of 4 GiB or
    // more has none, and is reported as the 32-bit status call reports it.
    code = EOVERFLOW;
  } else {
    return static_cast<int64_t>(status.st_size);
  }
  if (_controller != nullptr && _controller->log() != nullptr) {
    _controller->log()->log(qelm::CException::severityWarning,
                            CMessage("Cannot stat file '%1'.") << file.name(), code);
  }
  return 0;
}

bool CTFTPFDManager::massageReqFileName(const qelm::CEndpoint& peer, std::string& name) {
  if (!checkNames()) return false;
  if (trim_path_separators(name)) return true;
  qelm::throwException(QELM_SITE("CTFTPFDManager::massageReqFileName"), qelm::originOf(this), this,
                       0, qelm::CException::severityWarning,
                       CMessage("Refusing connection from %1.") << peer,
                       CMessage("File name '%1' looks suspicious.") << name);
}

void CTFTPFDManager::createDirectories(std::string path) {
  // Linux paths: "/" separates, and a backslash is an ordinary character of a name.
  trim_right(path, ' ');
  trim_right(path, '/');
  const size_t last = path.rfind('/');
  if (last == std::string::npos) return;
  std::string current = path.substr(0, last);

  std::vector<std::string> missing;  // components with their leading "/", deepest first
  while (!current.empty()) {
    ACE_stat status;
    if (ACE_OS::stat(current.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) break;
      QELM_THROW("CTFTPFDManager::write", CMessage("Cannot create directory '%1'.") << current,
                 CMessage("Part of this path specification already exists and refers to a file."));
    }
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) {
      // A relative path's first directory is created too: on Linux it is no drive.
      missing.push_back(current);
      current.clear();
      break;
    }
    missing.push_back(current.substr(slash));
    current.erase(slash);
  }
  if (missing.empty()) return;

  for (auto component = missing.rbegin(); component != missing.rend(); ++component) {
    current += *component;
    if (ACE_OS::mkdir(current.c_str(), kDirectoryMode) != 0) {
      const int code = qelm::platform::lastError();
      QELM_THROW_SYS("CTFTPFDManager::write", code,
                     CMessage("Failed to create directory '%1'.") << current, CMessage());
    }
  }
  if (_controller != nullptr && _controller->log() != nullptr) {
    _controller->log()->log(qelm::CException::severityDebug,
                            CMessage("Created directory '%1' for receiving upload.") << current, 0);
  }
}
