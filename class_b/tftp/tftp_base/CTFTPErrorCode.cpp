#include "tftp_base/CTFTPErrorCode.h"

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
    case 2:
    case 3:
    case 123:
      return CTFTPErrorCode::kFileNotFound;
    case 5:
    case 13:
      return CTFTPErrorCode::kAccessViolation;
    case 17:
    case 80:
      return CTFTPErrorCode::kFileExists;
    case 28:
      return CTFTPErrorCode::kDiskFull;
    default:
      return CTFTPErrorCode::kNotDefined;
  }
}
