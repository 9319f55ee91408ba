// A TFTP opcode (RFC 1350, RFC 2347): 1 rrq, 2 wrq, 3 data, 4 ack, 5 error, 6 oack; 0 stands for
// none or unknown. A plain number in a type of its own.
#pragma once

#include <string>

class CTFTPOpcode {
 public:
  static constexpr int kNone = 0;
  static constexpr int kRrq = 1;
  static constexpr int kWrq = 2;
  static constexpr int kData = 3;
  static constexpr int kAck = 4;
  static constexpr int kError = 5;
  static constexpr int kOack = 6;

  /// 0: no opcode.
  CTFTPOpcode() = default;
  /// Keeps any number as given.
  CTFTPOpcode(int value) : _value(value) {}  // NOLINT: an opcode converts from its number

  operator int() const { return _value; }  // NOLINT: and back

 private:
  int _value = kNone;
};

/// "rrq", "wrq", "data", "ack", "error", "oack" for 1 to 6; any other number as its decimal digits.
std::string tftpOpcodeName(int opcode);
