// What a TFTP request or option acknowledgement says: file name, mode, opcode, and the options
// "blksize" (RFC 2348), "timeout" and "tsize" (RFC 2349), each with a flag telling whether it
// goes on the wire. Clearing a flag keeps the value. A plain value: no lock.
#pragma once

#include "standard/CEndpoint.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_base/CTFTPOpcode.h"

#include <cstdint>
#include <string>

class CTFTPOptions {
 public:
  /// The options' names on the wire.
  static constexpr const char* kBlksizeName = "blksize";  // RFC 2348
  static constexpr const char* kTimeoutName = "timeout";  // RFC 2349
  static constexpr const char* kTsizeName = "tsize";      // RFC 2349

  /// No option present; blksize 512, timeout 3000000 µs, tsize 0, binary false, opcode 0.
  CTFTPOptions();
  ~CTFTPOptions();

  // Two endpoints carried for the user of the set; packets neither read nor write them.
  qelm::CEndpoint& peer() { return _peer; }
  void setPeer(const qelm::CEndpoint& peer) { _peer = peer; }
  qelm::CEndpoint& localEndpoint() { return _localEndpoint; }
  void setLocalEndpoint(const qelm::CEndpoint& endpoint) { _localEndpoint = endpoint; }

  const std::string& fileName() const { return _fileName; }
  std::string& fileName() { return _fileName; }
  void setFileName(const std::string& name) { _fileName = name; }

  /// True for mode "octet", false for "netascii".
  bool binary() const { return _binary; }
  void setBinary(bool binary) { _binary = binary; }

  CTFTPOpcode opcode() const { return _opcode; }
  void setOpcode(int opcode) { _opcode = opcode; }

  bool hasBlksize() const { return _hasBlksize; }
  void setHasBlksize(bool present) { _hasBlksize = present; }
  int32_t blksize() const { return _blksize; }
  /// Stores the block size in bytes and marks it present.
  void setBlksize(int32_t bytes) {
    _blksize = bytes;
    _hasBlksize = true;
  }

  bool hasTsize() const { return _hasTsize; }
  void setHasTsize(bool present) { _hasTsize = present; }
  /// 64 bits: RFC 2349 sets the size no limit, and files of 4 GiB and more are common.
  int64_t tsize() const { return _tsize; }
  /// Stores the transfer size in bytes and marks it present.
  void setTsize(int64_t bytes) {
    _tsize = bytes;
    _hasTsize = true;
  }

  bool hasTimeout() const { return _hasTimeout; }
  void setHasTimeout(bool present) { _hasTimeout = present; }
  /// Microseconds; the wire carries whole seconds.
  uint32_t timeout() const { return _timeout; }
  /// Stores microseconds and marks the time-out present.
  void setTimeout(uint32_t microseconds) {
    _timeout = microseconds;
    _hasTimeout = true;
  }
  /// Whole seconds, rounded down.
  uint32_t timeoutSeconds() const { return _timeout / CTFTPLimits::kMicrosecondsPerSecond; }
  /// Stores seconds × 1000000 wrapped to 32 bits (CTFTPLimits::kMaxStorableTimeoutSeconds, 4294,
  /// is the largest that fits) and marks the time-out present.
  void setTimeoutSeconds(uint32_t seconds) {
    setTimeout(seconds * CTFTPLimits::kMicrosecondsPerSecond);
  }

 private:
  qelm::CEndpoint _peer;
  qelm::CEndpoint _localEndpoint;
  std::string _fileName;
  bool _binary = false;
  CTFTPOpcode _opcode;
  bool _hasBlksize = false;
  int32_t _blksize = CTFTPLimits::kDefaultBlockSize;
  bool _hasTimeout = false;
  uint32_t _timeout = CTFTPLimits::kDefaultTimeoutMicroseconds;
  bool _hasTsize = false;
  int64_t _tsize = 0;
};
