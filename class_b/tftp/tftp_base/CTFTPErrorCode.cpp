#include "tftp_base/CTFTPErrorCode.h"

#include <cerrno>

namespace {

// Windows system error codes that stored error numbers may carry beside the C library's.
constexpr int64_t kWindowsPathNotFound = 3;   // ERROR_PATH_NOT_FOUND
constexpr int64_t kWindowsAccessDenied = 5;   // ERROR_ACCESS_DENIED
constexpr int64_t kWindowsFileExists = 80;    // ERROR_FILE_EXISTS
constexpr int64_t kWindowsInvalidName = 123;  // ERROR_INVALID_NAME

}  // namespace

std::string tftpErrorName(int code) {
  switch (code) {
    case CTFTPErrorCode::kNotDefined:
      return "undefined";
    case CTFTPErrorCode::kFileNotFound:
      return "file not found";
    case CTFTPErrorCode::kAccessViolation:
      return "access_denied";
    case CTFTPErrorCode::kDiskFull:
      return "disk full";
    case CTFTPErrorCode::kIllegalOperation:
      return "illegal opcode";
    case CTFTPErrorCode::kUnknownTransferId:
      return "unknown tid";
    case CTFTPErrorCode::kFileExists:
      return "file exists";
    case CTFTPErrorCode::kNoSuchUser:
      return "no such user";
    case CTFTPErrorCode::kOptionNegotiation:
      return "option negotiation error";
    case CTFTPErrorCode::kNoError:
      return "no error";
    default:
      return std::to_string(code);
  }
}

CTFTPErrorCode tftpErrorFromSystem(int64_t number) {
  switch (number) {
    case ENOENT:
    case kWindowsPathNotFound:
    case kWindowsInvalidName:
      return CTFTPErrorCode::kFileNotFound;
    case kWindowsAccessDenied:
    case EACCES:
      return CTFTPErrorCode::kAccessViolation;
    case EEXIST:
    case kWindowsFileExists:
      return CTFTPErrorCode::kFileExists;
    case ENOSPC:
      return CTFTPErrorCode::kDiskFull;
    default:  // any other number a file operation may report
      return CTFTPErrorCode::kNotDefined;
  }
}
