// The record of one TFTP session: where the transfer stands, what was negotiated, which files and
// which server, and how it ended; with a key=value text form that reads back. The record never
// owns the descriptor in `fd`: copying, assigning, resetting or destroying it closes nothing.
// No lock: one engine thread uses it.
#pragma once

#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CEndpoint.h"
#include "standard/CFileOffset.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObject.h"
#include "standard/CObjectLockPolicy.h"
#include "standard/CSTOwnerPolicy.h"
#include "standard/CStringMap.h"
#include "standard/CTimeT.h"
#include "standard/CTimeValue.h"
#include "tftp_base/CTFTPErrorCode.h"
#include "tftp_base/CTFTPLimits.h"

#include <cstdint>
#include <ostream>
#include <string>

// An open local file as the file manager hands it out.
class CIDescriptor;

class CState : public qelm::CObject {
 public:
  enum State : int32_t {
    need_ack = 0,    // a DATA packet (or the request) is out, an ACK is awaited
    need_reply = 1,  // the request is out, the server's first reply is awaited
    need_data = 2,   // the next DATA block is awaited
    send_ack = 3,
    send_oack = 4,
    send_data = 5,
    send_error = 6,  // an ERROR with error_code and status goes out, then the session completes
    complete = 7,
  };
  /// What `parseStateName` gives for a text that names no state.
  static constexpr int32_t kNoState = 8;

  /// The members empty, then `reset`; user data 0.
  CState();
  /// `reset`, then the given values; reset time = the current clock, user data 0.
  CState(uint32_t id, int32_t state, const qelm::CEndpoint& peer, uint32_t timeoutMicroseconds,
         uint32_t blksize);
  /// Copies every field but `fd`, which starts null, and the user data, which starts at 0.
  CState(const CState& other);
  /// The target takes every field of a copy of `other` (so `fd` becomes null, also when
  /// assigning to itself) and keeps its own user data. A descriptor it held is dropped unclosed.
  CState& operator=(const CState& other);
  ~CState() override;

  /// Every field back to the start of a session: state complete, error code 255, both endpoints
  /// zeroed, block 0, eof false, binary and transmit true, overwrite false, sizes, time-out,
  /// retries, offset, id and last activity 0, texts empty, start time now (seconds), reset time
  /// the current clock, spare flags false, `fd` null (not closed). The user data stays.
  void reset();

  int32_t state() const { return _fields.state; }
  int32_t& stateRef() { return _fields.state; }
  void setState(int32_t state) { _fields.state = state; }
  /// "need_ack", "need_data", "send_ack", "send_oack", "send_data", "complete"; "unknown" for
  /// need_reply, send_error and any other number.
  std::string stateName() const;
  /// The number of one of the six names that `stateName` prints (exact, with case); kNoState for
  /// any other text, "unknown" included.
  static int32_t parseStateName(const std::string& name);

  uint32_t id() const { return _fields.id; }
  uint32_t& idRef() { return _fields.id; }
  void setId(uint32_t id) { _fields.id = id; }

  uint32_t retries() const { return _fields.retries; }
  uint32_t& retriesRef() { return _fields.retries; }
  void setRetries(uint32_t retries) { _fields.retries = retries; }

  uint16_t block() const { return _fields.block; }
  uint16_t& blockRef() { return _fields.block; }
  void setBlock(uint16_t block) { _fields.block = block; }
  /// The block after the current one; block numbers wrap from 65535 to 0.
  uint16_t nextBlock() const { return static_cast<uint16_t>(_fields.block + 1u); }

  const qelm::CFileOffset& offset() const { return _fields.offset; }
  qelm::CFileOffset& offset() { return _fields.offset; }
  void setOffset(const qelm::CFileOffset& offset) { _fields.offset = offset; }

  uint32_t blksize() const { return _fields.blksize; }
  void setBlksize(uint32_t blksize) { _fields.blksize = blksize; }

  /// Bytes, in 64 bits: files of 4 GiB and more are common.
  uint64_t tsize() const { return _fields.tsize; }
  void setTsize(uint64_t tsize) { _fields.tsize = tsize; }

  /// Microseconds.
  uint32_t timeout() const { return _fields.timeout; }
  void setTimeout(uint32_t microseconds) { _fields.timeout = microseconds; }
  /// Whole seconds, rounded down.
  uint32_t timeoutSeconds() const { return _fields.timeout / CTFTPLimits::kMicrosecondsPerSecond; }
  /// Stores seconds × 1000000 wrapped to 32 bits: CTFTPLimits::kMaxStorableTimeoutSeconds (4294)
  /// is the largest that fits.
  void setTimeoutSeconds(int32_t seconds) {
    _fields.timeout = static_cast<uint32_t>(seconds) * CTFTPLimits::kMicrosecondsPerSecond;
  }

  const CTimeValue& lastActivity() const { return _fields.lastActivity; }
  CTimeValue& lastActivity() { return _fields.lastActivity; }
  void setLastActivity(const CTimeValue& time) { _fields.lastActivity = time; }

  const CTimeValue& resetTime() const { return _fields.resetTime; }
  CTimeValue& resetTime() { return _fields.resetTime; }
  void setResetTime(const CTimeValue& time) { _fields.resetTime = time; }

  const qelm::CTimeT& startTime() const { return _fields.startTime; }
  qelm::CTimeT& startTime() { return _fields.startTime; }
  void setStartTime(const qelm::CTimeT& time) { _fields.startTime = time; }

  bool eof() const { return _fields.eof; }
  void setEof(bool eof) { _fields.eof = eof; }

  /// True for "octet", false for "netascii".
  bool binary() const { return _fields.binary; }
  void setBinary(bool binary) { _fields.binary = binary; }

  /// True when the client sends the file (upload).
  bool transmit() const { return _fields.transmit; }
  void setTransmit(bool transmit) { _fields.transmit = transmit; }
  bool isReceive() const { return !_fields.transmit; }
  void setReceive(bool receive) { _fields.transmit = !receive; }

  bool spareFlag1() const { return _fields.spareFlag1; }
  void setSpareFlag1(bool flag) { _fields.spareFlag1 = flag; }
  bool spareFlag2() const { return _fields.spareFlag2; }
  void setSpareFlag2(bool flag) { _fields.spareFlag2 = flag; }
  bool spareFlag3() const { return _fields.spareFlag3; }
  void setSpareFlag3(bool flag) { _fields.spareFlag3 = flag; }

  /// 255 while nothing failed.
  CTFTPErrorCode errorCode() const { return _fields.errorCode; }
  void setErrorCode(int code) { _fields.errorCode = code; }

  std::string& status() { return _fields.status; }
  void setStatus(const std::string& status) { _fields.status = status; }

  qelm::CEndpoint& peer() { return _fields.peer; }
  void setPeer(const qelm::CEndpoint& peer) { _fields.peer = peer; }

  qelm::CEndpoint& localEndpoint() { return _fields.localEndpoint; }
  void setLocalEndpoint(const qelm::CEndpoint& endpoint) { _fields.localEndpoint = endpoint; }

  bool overwrite() const { return _fields.overwrite; }
  void setOverwrite(bool overwrite) { _fields.overwrite = overwrite; }

  /// Path of the local file.
  const std::string& file() const { return _fields.file; }
  std::string& file() { return _fields.file; }
  void setFile(const std::string& file) { _fields.file = file; }

  /// The remote file name.
  const std::string& reqFile() const { return _fields.reqFile; }
  std::string& reqFile() { return _fields.reqFile; }
  void setReqFile(const std::string& name) { _fields.reqFile = name; }

  const std::string& protocol() const { return _fields.protocol; }
  std::string& protocol() { return _fields.protocol; }
  void setProtocol(const std::string& protocol) { _fields.protocol = protocol; }

  /// The open local file, or null; not owned.
  CIDescriptor* fd() const { return _fd; }
  void setFd(CIDescriptor* fd) { _fd = fd; }

  uint64_t userData() const { return _userData; }
  void setUserData(uint64_t data) { _userData = data; }

  /// Writes the record under the keys of the text form (see `toString`) through the map's
  /// setters, so existing keys are overwritten. Throws as `toString`.
  void toStringMap(qelm::CStringMap& map) const;
  /// Lines of key "=" value "\n" in byte order of the keys: "blksize", "block", "eof" (true or
  /// false), "fd" (low 32 bits of the descriptor's address, 0 for none), "file", "id", "ip" (the
  /// peer's address), "mode" (binary or ascii), "offset", "operation" (transmit or receive),
  /// "overwrite", "port", "protocol", "req_file", "start_time" (UTC date text), "state"
  /// (`stateName`), "status", "timeout" (microseconds), "tsize". Values are not escaped. Throws
  /// "Cannot display time string." for a start time before 1970 and "Cannot resolve endpoint ip
  /// address." for a peer of no known family.
  std::string toString() const;
  /// Sets the fields of the text form from a text of that form, without a reset first. Missing
  /// or empty keys give 0, empty texts, port 0, offset 0, start time 0, state kNoState,
  /// "eof", "mode" and "operation" true, "overwrite" false; "mode" is binary only for exactly
  /// "binary", "operation" transmit only for exactly "transmit". "fd" is checked as a number and
  /// dropped: `fd` keeps its value, and so do the fields outside the text form. A malformed
  /// number throws the string map's number failure; a missing, empty or invalid "ip" throws
  /// "Cannot create an ip address.". After a throw the fields read before the failing key (in
  /// the order id, fd, block, tsize, offset, blksize, timeout, port, eof, overwrite, start_time,
  /// ip, file, req_file, protocol, state, operation, mode, status) hold their new values.
  void fromString(const std::string& text);

  using qelm::CObject::set;
  /// `fromString`.
  void set(const std::string& text) override;
  /// `toString`.
  std::string string() const override;

 private:
  // Every field but the descriptor and the user data, with the values a new session starts from
  // (besides the times and endpoints that `reset` sets): a copy takes them whole, a reset renews
  // them whole.
  struct Fields {
    int32_t state = complete;
    uint32_t id = 0;
    uint32_t retries = 0;
    uint16_t block = 0;
    qelm::CFileOffset offset;
    uint32_t blksize = 0;
    uint64_t tsize = 0;
    uint32_t timeout = 0;  // microseconds
    CTimeValue lastActivity;
    qelm::CTimeT startTime;
    CTimeValue resetTime;
    bool eof = false;
    bool binary = true;
    bool transmit = true;
    bool spareFlag1 = false;
    bool spareFlag2 = false;
    bool spareFlag3 = false;
    CTFTPErrorCode errorCode;
    std::string status;
    qelm::CEndpoint peer;
    qelm::CEndpoint localEndpoint;
    bool overwrite = false;
    std::string file;
    std::string reqFile;
    std::string protocol;
  };

  Fields _fields;
  CIDescriptor* _fd = nullptr;  // borrowed from the file manager, which closes it
  uint64_t _userData = 0;
};

/// Writes `toString`.
std::ostream& operator<<(std::ostream& out, const CState& state);

/// The engine's owning pointer to its session record: one thread, no locks.
using CStatePtr = qelm::CGeneralPtr<CState, qelm::CSTOwnerPolicy, qelm::CNoMethodLockPolicy,
                                    qelm::CNoObjectLockPolicy, qelm::CConstructorDeepCopyPolicy,
                                    qelm::CLockProxy, qelm::CWordTftpClient>;
