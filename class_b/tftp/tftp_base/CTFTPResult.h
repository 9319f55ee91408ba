// The engine's result codes, the one table of them: what CTFTPClient's set-up, transfer and
// `result` give, what the front ends show, and (kept to 8 bits by `exitStatus`) both programs'
// exit status; beside them the front ends' own codes, so that no two numbers mean the same.
// -1 while a transfer runs, 0 for success, 1 and 2 for a command line refused, 100-102 for the
// dialog's own checks, 200-213 for the engine's own failures, 300 plus a TFTP error code for an
// ERROR from the server or a transfer ended here with that code.
#pragma once

#include "tftp_base/CTFTPErrorCode.h"

#include <array>
#include <cstdint>

struct CTFTPResult {
  static constexpr int32_t kRunning = -1;
  static constexpr int32_t kSuccess = 0;
  /// `initialize` only: the socket cannot be opened.
  static constexpr int32_t kNoSocket = 200;
  /// No session record or packet buffer (not initialised), or no memory for a transfer's buffers.
  static constexpr int32_t kNoMemory = 201;
  /// The local file cannot be opened: an upload's at its set-up, a download's at its first block.
  static constexpr int32_t kCannotOpenFile = 202;
  /// A block of the upload's file cannot be read, or the file ended before the size it had when
  /// the upload began.
  static constexpr int32_t kCannotReadFile = 203;
  /// The server text names no usable port, or its host does not resolve.
  static constexpr int32_t kBadServer = 204;
  /// The request or a DATA packet cannot be sent.
  static constexpr int32_t kCannotSend = 205;
  /// Receiving from the socket failed (not temporarily).
  static constexpr int32_t kCannotReceive = 206;
  /// An ACK or OACK came when the transfer could not take one.
  static constexpr int32_t kUnexpectedPacket = 207;
  /// An OACK came after the transfer had moved past its first block.
  static constexpr int32_t kLateOack = 208;
  /// The request got no answer within its wait, or a packet none after its last sending's
  /// (CTFTPLimits::kWaitHalves).
  static constexpr int32_t kTimedOut = 209;
  /// An OACK that cannot be decoded.
  static constexpr int32_t kBadOack = 210;
  /// The remote name does not fit a request packet.
  static constexpr int32_t kRequestTooLong = 211;
  /// `initialize` only: the reactor refused the engine's registration.
  static constexpr int32_t kNotRegistered = 213;
  /// 300 + a TFTP error code: an ERROR from the server, or the code a transfer was ended with
  /// here (0 for a local abort, the mapped code of a failed local write, 8 for refused options).
  static constexpr int32_t kTftpError = 300;
  static constexpr int32_t tftpError(int code) { return kTftpError + code; }
  static constexpr int32_t kLocalAbort = kTftpError + CTFTPErrorCode::kNotDefined;

  // The front ends' own codes, which no transfer gives (not in kAll).
  /// Both programs: the command line is refused (corvalc: also when it names a transfer but
  /// lacks the server or the source).
  static constexpr int32_t kCommandLineRefused = 1;
  /// corvala: "get" with "put", or "ascii" with "binary".
  static constexpr int32_t kConflictingSwitches = 2;
  /// corvala: a press of the transfer button found the server field empty, or the first or the
  /// second file field.
  static constexpr int32_t kNoServer = 100;
  static constexpr int32_t kNoFirstFile = 101;
  static constexpr int32_t kNoSecondFile = 102;

  struct Entry {
    int32_t code;
    /// Whether a transfer can end with it (the others are returned by `initialize` only).
    bool endsTransfer;
  };
  /// Every result a caller can see, in ascending order; of the 300 range the codes of RFC 1350
  /// and RFC 2347 (a server may send any other 16-bit code).
  static constexpr std::array<Entry, 24> kAll = {{
      {kRunning, false},
      {kSuccess, true},
      {kNoSocket, false},
      {kNoMemory, true},
      {kCannotOpenFile, true},
      {kCannotReadFile, true},
      {kBadServer, true},
      {kCannotSend, true},
      {kCannotReceive, true},
      {kUnexpectedPacket, true},
      {kLateOack, true},
      {kTimedOut, true},
      {kBadOack, true},
      {kRequestTooLong, true},
      {kNotRegistered, false},
      {kTftpError + CTFTPErrorCode::kNotDefined, true},
      {kTftpError + CTFTPErrorCode::kFileNotFound, true},
      {kTftpError + CTFTPErrorCode::kAccessViolation, true},
      {kTftpError + CTFTPErrorCode::kDiskFull, true},
      {kTftpError + CTFTPErrorCode::kIllegalOperation, true},
      {kTftpError + CTFTPErrorCode::kUnknownTransferId, true},
      {kTftpError + CTFTPErrorCode::kFileExists, true},
      {kTftpError + CTFTPErrorCode::kNoSuchUser, true},
      {kTftpError + CTFTPErrorCode::kOptionNegotiation, true},
  }};
};

/// The process exit status for a result of either program: Linux keeps 8 bits, so results 0 to
/// 255 stay, 300 to 308 (the server's and the session's TFTP errors) become 44 to 52, and every
/// other result becomes 255, so that a failure never exits 0.
constexpr int exitStatus(int result) {
  constexpr int kLargestStatus = 255;
  if (result >= 0 && result <= kLargestStatus) return result;
  // What the system's 8 bits make of them anyway, stated.
  if (result >= CTFTPResult::tftpError(CTFTPErrorCode::kNotDefined) &&
      result <= CTFTPResult::tftpError(CTFTPErrorCode::kOptionNegotiation)) {
    return result & kLargestStatus;
  }
  return kLargestStatus;
}
