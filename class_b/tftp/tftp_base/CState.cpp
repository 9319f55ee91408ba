/*
 * Implements the session record's copying, resetting, state naming and its key=value text form.
 * `toString` fills a string map through `toStringMap` and renders it; `fromString` reads the same
 * keys back in a fixed order, one field after another, with no reset first. The descriptor pointer
 * never travels: copies start with it null, and text only prints a number for it that is never
 * turned back into a pointer. `reset` renews every field through a fresh `Fields` value, so adding
 * a field there gives it its start value in both `reset` and the constructors.
 */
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

// Starts from the in-class defaults, then `reset` adds the current times and zeroed endpoints.
CState::CState() { reset(); }

CState::CState(uint32_t id, int32_t state, const qelm::CEndpoint& peer,
               uint32_t timeoutMicroseconds, uint32_t blksize) {
  reset();
  _fd = nullptr;
  _userData = 0;
  _fields.peer = peer;
  _fields.state = state;
  _fields.blksize = blksize;
  _fields.timeout = timeoutMicroseconds;
  _fields.id = id;
  _fields.resetTime.now();
}

// Only `_fields` is copied, so `_fd` and `_userData` take their in-class values, null and 0.
CState::CState(const CState& other) : qelm::CObject(other), _fields(other._fields) {}

CState& CState::operator=(const CState& other) {
  // Copies into a local first and moves that in, so assigning to itself ends with the same fields.
  // `_userData` is never touched, so the target keeps its own.
  Fields copy = other._fields;
  _fields = std::move(copy);
  _fd = nullptr;
  return *this;
}

CState::~CState() = default;

void CState::reset() {
  // A default `Fields` carries every start value; only the endpoints and the two times need work
  // before it replaces `_fields` whole.
  Fields fresh;
  // Zeroed in place rather than replaced: an IPv4 endpoint keeps its IPv4 size.
  fresh.peer = _fields.peer;
  fresh.peer.clear();
  fresh.localEndpoint = _fields.localEndpoint;
  fresh.localEndpoint.clear();
  fresh.startTime.setNow();
  fresh.resetTime.now();
  _fields = std::move(fresh);
  // The descriptor is forgotten, not closed, because the file manager owns it. `_userData` is left
  // as it was.
  _fd = nullptr;
}

std::string CState::stateName() const {
  // Six states have names. need_reply, send_error and any out-of-range number fall to "unknown".
  switch (_fields.state) {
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
  // The table holds the six printable names only, so "unknown" and any other text miss it. The
  // match is exact and case-sensitive.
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
  // The setters overwrite existing keys. The map keeps keys in byte order, so the order of these
  // calls does not affect the output.
  map.setULong(kId, _fields.id);
  map.setULong(kFd, descriptorNumber(_fd));
  map.setUShort(kBlock, _fields.block);
  map.setUInt64(kTsize, _fields.tsize);
  map.setString(kOffset, _fields.offset.string());
  map.setULong(kBlksize, _fields.blksize);
  map.setULong(kTimeout, _fields.timeout);
  map.setUShort(kPort, _fields.peer.port());
  map.setBool(kEof, _fields.eof);
  map.setBool(kOverwrite, _fields.overwrite);
  // Throws for a start time before 1970, because no date text exists for it.
  map.setString(kStartTime, _fields.startTime.dateUTC());
  // Throws when the peer's address family is unknown.
  map.setString(kIp, _fields.peer.ip_address().string());
  map.setString(kFile, _fields.file);
  map.setString(kReqFile, _fields.reqFile);
  map.setString(kProtocol, _fields.protocol);
  map.setString(kStateKey, stateName());
  map.setString(kOperation, _fields.transmit ? "transmit" : "receive");
  map.setString(kMode, _fields.binary ? "binary" : "ascii");
  map.setString(kStatus, _fields.status);
}

std::string CState::toString() const {
  qelm::CStringMap map(false);
  // Rendering yields one key=value line per key, in key byte order.
  toStringMap(map);
  return map.string();
}

void CState::fromString(const std::string& text) {
  // Splits the text on line breaks. Values come out without their outer blanks.
  const qelm::CStringMap map(text, "\n");
  _fields.id = map.getULong(kId, 0);
  // The value is parsed only so that a malformed number throws; the result is discarded, and `_fd`
  // keeps whatever it held.
  map.getULong(kFd, 0);  // checked, never taken: a text form carries no open file
  _fields.block = map.getUShort(kBlock, 0);
  _fields.tsize = map.getUInt64(kTsize, 0);
  // The offset is taken as text and converted by `CFileOffset`; a missing key reads as "0".
  _fields.offset = map.valueOr(kOffset, "0");
  _fields.blksize = map.getULong(kBlksize, 0);
  _fields.timeout = map.getULong(kTimeout, 0);
  _fields.peer.setPort(map.getUShort(kPort, 0));
  // A missing eof reads as true. Other spellings go through the map's bool parser.
  _fields.eof = map.getBoolDefault(kEof, true);
  _fields.overwrite = map.getBoolDefault(kOverwrite, false);
  _fields.startTime.parseDateUTC(map.valueOr(kStartTime, ""));
  // This is the first key that must be present: a missing, empty or unparsable ip throws here. The
  // fields read above have already changed by then; the ones below keep their old values.
  _fields.peer.ip_address(qelm::CIPAddress(map.value(kIp)));
  _fields.file = map.value(kFile);
  _fields.reqFile = map.value(kReqFile);
  _fields.protocol = map.value(kProtocol);
  // A missing state falls back to "unknown", which `parseStateName` maps to kNoState.
  _fields.state = parseStateName(map.valueOr(kStateKey, "unknown"));
  // The comparisons are exact, so "Transmit" reads as receive and "Binary" as ascii. An empty
  // value falls to the default, as a missing one does.
  _fields.transmit = map.valueOr(kOperation, "transmit") == "transmit";
  _fields.binary = map.valueOr(kMode, "binary") == "binary";
  _fields.status = map.value(kStatus);
}

// Routes `CObject`'s generic text setter to `fromString`.
void CState::set(const std::string& text) { fromString(text); }

std::string CState::string() const { return toString(); }

// Streams the same text that `toString` returns.
std::ostream& operator<<(std::ostream& out, const CState& state) { return out << state.toString(); }
