// A TFTP error code (RFC 1350 codes 0-7, RFC 2347 code 8), or 255 for "no error", the value a
// session carries until something fails. A plain number in a type of its own.
#pragma once

#include <cstdint>
#include <string>

class CTFTPErrorCode {
 public:
  static constexpr int kNotDefined = 0;
  static constexpr int kFileNotFound = 1;
  static constexpr int kAccessViolation = 2;
  static constexpr int kDiskFull = 3;
  static constexpr int kIllegalOperation = 4;
  static constexpr int kUnknownTransferId = 5;
  static constexpr int kFileExists = 6;
  static constexpr int kNoSuchUser = 7;
  static constexpr int kOptionNegotiation = 8;
  static constexpr int kNoError = 255;

  /// 255: no error.
  CTFTPErrorCode() = default;
  /// Keeps any number as given.
  CTFTPErrorCode(int value) : _value(value) {}  // NOLINT: a code converts from its number

  operator int() const { return _value; }  // NOLINT: and back

 private:
  int _value = kNoError;
};

/// The code's name: "undefined", "file not found", "access_denied", "disk full", "illegal opcode",
/// "unknown tid", "file exists", "no such user", "option negotiation error" for 0 to 8, "no error"
/// for 255, any other number as its decimal digits.
std::string tftpErrorName(int code);

/// The TFTP code to send for the errno a file operation reported: ENOENT and ENOTDIR give 1 (file
/// not found); EACCES, EPERM and EROFS give 2 (access violation); ENOSPC and EDQUOT give 3 (disk
/// full); EEXIST gives 6 (file exists); every other number (EIO, EFBIG, ENOMEDIUM, ...) gives 0.
CTFTPErrorCode tftpErrorFromSystem(int64_t number);
