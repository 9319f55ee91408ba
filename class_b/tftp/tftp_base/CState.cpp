#include "tftp_base/CState.h"

#include "standard/CIPAddress.h"

#include <cstdint>
#include <utility>

namespace {

// The text form's keys; the map orders them by bytes whatever the order they are set in.
constexpr const char* kId = "id";
constexpr const char* kFd = "fd";
constexpr const char* kBlock = "block";
constexpr const char* kTsize = "tsize";
constexpr const char* kOffset = "offset";
constexpr const char* kBlksize = "blksize";
constexpr const char* kTimeout = "timeout";
constexpr const char* kPort = "port";
constexpr const char* kEof = "eof";
constexpr const char* kOverwrite = "overwrite";
constexpr const char* kStartTime = "start_time";
constexpr const char* kIp = "ip";
constexpr const char* kFile = "file";
constexpr const char* kReqFile = "req_file";
constexpr const char* kProtocol = "protocol";
constexpr const char* kStateKey = "state";
constexpr const char* kOperation = "operation";
constexpr const char* kMode = "mode";
constexpr const char* kStatus = "status";

// A text form names the descriptor only to tell one from another; the address's low half does.
uint32_t descriptorNumber(const CIDescriptor* fd) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fd));
}

}  // namespace

CState::CState() { reset(); }

CState::CState(uint32_t id, int32_t state, const qelm::CEndpoint& peer,
               uint32_t timeoutMicroseconds, uint32_t blksize) {
  reset();
  _fd = nullptr;
  _userData = 0;
  _peer = peer;
  _state = state;
  _blksize = blksize;
  _timeout = timeoutMicroseconds;
  _id = id;
  _resetTime.now();
}

CState::CState(const CState& other)
    : qelm::CObject(other),
      _state(other._state),
      _id(other._id),
      _retries(other._retries),
      _block(other._block),
      _offset(other._offset),
      _blksize(other._blksize),
      _tsize(other._tsize),
      _timeout(other._timeout),
      _lastActivity(other._lastActivity),
      _startTime(other._startTime),
      _resetTime(other._resetTime),
      _eof(other._eof),
      _binary(other._binary),
      _transmit(other._transmit),
      _spareFlag1(other._spareFlag1),
      _spareFlag2(other._spareFlag2),
      _spareFlag3(other._spareFlag3),
      _errorCode(other._errorCode),
      _status(other._status),
      _peer(other._peer),
      _localEndpoint(other._localEndpoint),
      _overwrite(other._overwrite),
      _file(other._file),
      _reqFile(other._reqFile),
      _fd(nullptr),
      _userData(0),
      _protocol(other._protocol) {}

CState& CState::operator=(const CState& other) {
  CState copy(other);
  _swapFields(copy);
  return *this;
}

CState::~CState() = default;

void CState::reset() {
  _fd = nullptr;
  _errorCode = CTFTPErrorCode::kNoError;
  _peer.clear();
  _localEndpoint.clear();
  _state = complete;
  _block = 0;
  _eof = false;
  _binary = true;
  _transmit = true;
  _overwrite = false;
  _blksize = 0;
  _tsize = 0;
  _timeout = 0;
  _retries = 0;
  _offset = 0;
  _id = 0;
  _file.clear();
  _reqFile.clear();
  _protocol.clear();
  _status.clear();
  _lastActivity = CTimeValue();
  _startTime.setNow();
  _resetTime.now();
  _spareFlag1 = false;
  _spareFlag2 = false;
  _spareFlag3 = false;
}

std::string CState::stateName() const {
  switch (_state) {
    case need_ack:
      return "need_ack";
    case need_data:
      return "need_data";
    case send_ack:
      return "send_ack";
    case send_oack:
      return "send_oack";
    case send_data:
      return "send_data";
    case complete:
      return "complete";
    default:  // need_reply, send_error and numbers outside the table have no name of their own
      return "unknown";
  }
}

int32_t CState::parseStateName(const std::string& name) {
  const std::pair<const char*, int32_t> names[] = {
      {"need_ack", need_ack},   {"need_data", need_data}, {"send_ack", send_ack},
      {"send_data", send_data}, {"complete", complete},   {"send_oack", send_oack},
  };
  for (const auto& entry : names) {
    if (name == entry.first) return entry.second;
  }
  return kNoState;
}

void CState::toStringMap(qelm::CStringMap& map) const {
  map.setULong(kId, _id);
  map.setULong(kFd, descriptorNumber(_fd));
  map.setUShort(kBlock, _block);
  map.setULong(kTsize, _tsize);
  map.setString(kOffset, _offset.string());
  map.setULong(kBlksize, _blksize);
  map.setULong(kTimeout, _timeout);
  map.setUShort(kPort, _peer.port());
  map.setBool(kEof, _eof);
  map.setBool(kOverwrite, _overwrite);
  map.setString(kStartTime, _startTime.dateUTC());
  map.setString(kIp, _peer.ip_address().string());
  map.setString(kFile, _file);
  map.setString(kReqFile, _reqFile);
  map.setString(kProtocol, _protocol);
  map.setString(kStateKey, stateName());
  map.setString(kOperation, _transmit ? "transmit" : "receive");
  map.setString(kMode, _binary ? "binary" : "ascii");
  map.setString(kStatus, _status);
}

std::string CState::toString() const {
  qelm::CStringMap map(false);
  toStringMap(map);
  return map.string();
}

void CState::fromString(const std::string& text) {
  const qelm::CStringMap map(text, "\n");
  _id = map.getULong(kId, 0);
  map.getULong(kFd, 0);  // checked, never taken: a text form carries no open file
  _block = map.getUShort(kBlock, 0);
  _tsize = map.getULong(kTsize, 0);
  _offset = map.valueOr(kOffset, "0");
  _blksize = map.getULong(kBlksize, 0);
  _timeout = map.getULong(kTimeout, 0);
  _peer.setPort(map.getUShort(kPort, 0));
  _eof = map.getBoolDefault(kEof, true);
  _overwrite = map.getBoolDefault(kOverwrite, false);
  _startTime.parseDateUTC(map.valueOr(kStartTime, ""));
  _peer.ip_address(qelm::CIPAddress(map.value(kIp)));
  _file = map.value(kFile);
  _reqFile = map.value(kReqFile);
  _protocol = map.value(kProtocol);
  _state = parseStateName(map.valueOr(kStateKey, "unknown"));
  _transmit = map.valueOr(kOperation, "transmit") == "transmit";
  _binary = map.valueOr(kMode, "binary") == "binary";
  _status = map.value(kStatus);
}

void CState::set(const std::string& text) { fromString(text); }

std::string CState::string() const { return toString(); }

void CState::_swapFields(CState& other) {
  using std::swap;
  swap(_state, other._state);
  swap(_id, other._id);
  swap(_retries, other._retries);
  swap(_block, other._block);
  swap(_offset, other._offset);
  swap(_blksize, other._blksize);
  swap(_tsize, other._tsize);
  swap(_timeout, other._timeout);
  swap(_lastActivity, other._lastActivity);
  swap(_startTime, other._startTime);
  swap(_resetTime, other._resetTime);
  swap(_eof, other._eof);
  swap(_binary, other._binary);
  swap(_transmit, other._transmit);
  swap(_spareFlag1, other._spareFlag1);
  swap(_spareFlag2, other._spareFlag2);
  swap(_spareFlag3, other._spareFlag3);
  swap(_errorCode, other._errorCode);
  swap(_status, other._status);
  swap(_peer, other._peer);
  swap(_localEndpoint, other._localEndpoint);
  swap(_overwrite, other._overwrite);
  swap(_file, other._file);
  swap(_reqFile, other._reqFile);
  swap(_fd, other._fd);
  swap(_protocol, other._protocol);
}

std::ostream& operator<<(std::ostream& out, const CState& state) {
  return out << state.toString();
}
