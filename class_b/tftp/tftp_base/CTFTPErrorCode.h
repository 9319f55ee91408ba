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

/// The TFTP code to send for an error number a file operation reported. The table mixes Windows
/// system codes (3 path not found, 5 access denied, 80 file exists, 123 invalid name) with C
/// library numbers (2 no such file, 13 permission denied, 17 file exists, 28 no space), as stored
/// error numbers may carry either: 2, 3, 123 give 1; 5, 13 give 2; 17, 80 give 6; 28 gives 3;
/// every other number gives 0.
CTFTPErrorCode tftpErrorFromSystem(int64_t number);
