/*
 * Gives a TFTP opcode its short lowercase name for log lines and messages, or its decimal number
 * when it is no known opcode.
 */
#include "tftp_base/CTFTPOpcode.h"

std::string tftpOpcodeName(int opcode) {
  switch (opcode) {
    case CTFTPOpcode::kRrq:
      return "rrq";
    case CTFTPOpcode::kWrq:
      return "wrq";
    case CTFTPOpcode::kData:
      return "data";
    case CTFTPOpcode::kAck:
      return "ack";
    case CTFTPOpcode::kError:
      return "error";
    case CTFTPOpcode::kOack:
      return "oack";
    default:
      // Here land 0 (kNone), shown as "0", and any code a peer sends outside 1 to 6.
      return std::to_string(opcode);
  }
}
