/*
 * Names TFTP error codes for messages and maps errno values from file operations onto the code
 * sent to the peer; both are stateless switches, so calls need no order.
 */
#include "tftp_base/CTFTPErrorCode.h"

#include <cerrno>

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
      // Codes outside 0-8 and 255 come back as their decimal digits, so 9 gives "9" and 254 gives
      // "254".
      return std::to_string(code);
  }
}

// Switches on the whole 64-bit number, so one with high bits set, such as (1<<32)|ENOENT, matches
// no errno case.
CTFTPErrorCode tftpErrorFromSystem(int64_t number) {
  switch (number) {
    case ENOENT:
    case ENOTDIR:
      return CTFTPErrorCode::kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return CTFTPErrorCode::kAccessViolation;
    case ENOSPC:
    case EDQUOT:
      return CTFTPErrorCode::kDiskFull;
    case EEXIST:
      return CTFTPErrorCode::kFileExists;
    default:  // any other number a file operation may report: EIO, EFBIG, ENOMEDIUM, ...
      return CTFTPErrorCode::kNotDefined;
  }
}
