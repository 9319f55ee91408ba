#include "tftp_client/CTFTPClient.h"

#include "ace_ext/CGeneralReactor.h"
#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CSyncLog.h"
#include "platform/SystemError.h"
#include "standard/CErrorType.h"
#include "standard/CException.h"
#include "standard/CHostInfo.h"
#include "standard/CIPAddress.h"
#include "standard/CMessage.h"
#include "standard/qelm_text.h"
#include "tftp_base/CTFTPErrorCode.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_base/CTFTPOpcode.h"
#include "tftp_base/CTFTPOptions.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CSignalAbort.h"

#include <ace/Reactor.h>
#include <ace/Time_Value.h>

#include <netinet/in.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace {

using qelm::CEndpoint;
using qelm::CException;
using qelm::CMessage;

using Limits = CTFTPLimits;
using Result = CTFTPResult;

constexpr uint32_t kProgressInterval = 300000;  // microseconds between unforced reports

// Shared by every engine of the process, as progress is one display.
CTimeValue bytesStamp;
CTimeValue progressStamp;

// What an engine makes for the whole process (its controller, a reactor of its own) is kept
// reachable here until the process ends.
void keepUntilExit(void* object) {
  static auto* kept = new std::vector<void*>();
  kept->push_back(object);
}

ACE_Reactor* makeReactor() {
  auto* reactor = new ACE_Reactor(new CW32GeneralReactor(), true);
  keepUntilExit(reactor);
  return reactor;
}

// The 16 address bytes of an endpoint, an IPv4 address in its IPv4-mapped IPv6 form: the
// dual-stack socket reports IPv4 senders so, while the server text may name the IPv4 address.
void v6Bytes(const CEndpoint& endpoint, unsigned char out[16]) {
  // The endpoint's size tells its family, as everywhere in the library.
  if (endpoint.rawAddrLength() == CEndpoint::kV6Size) {
    std::memcpy(out, &static_cast<const sockaddr_in6*>(endpoint.rawAddr())->sin6_addr, 16);
    return;
  }
  std::memset(out, 0, 10);
  out[10] = 0xff;
  out[11] = 0xff;
  std::memcpy(out + 12, &static_cast<const sockaddr_in*>(endpoint.rawAddr())->sin_addr, 4);
}

bool sameAddress(const CEndpoint& a, const CEndpoint& b) {
  unsigned char left[16];
  unsigned char right[16];
  v6Bytes(a, left);
  v6Bytes(b, right);
  return std::memcmp(left, right, 16) == 0;
}

std::string decimal(int64_t value) { return std::to_string(value); }

// A text inside the progress text's markup, shown as the text it is: a file name with "<b>" in
// it is no bold type.
std::string asMarkupText(const std::string& text) {
  std::string markup;
  for (const char c : text) {
    switch (c) {
      case '&':
        markup += "&amp;";
        break;
      case '<':
        markup += "&lt;";
        break;
      case '>':
        markup += "&gt;";
        break;
      default:  // every other byte of the name
        markup += c;
    }
  }
  return markup;
}

// A failure's message, followed by the system's words for its error when there is one, as the
// library's reports give them: "Error: Network failure. (Permission denied)".
std::string withSystemError(std::string message, int systemError) {
  if (systemError != 0) message += " (" + qelm::platform::errorText(systemError) + ")";
  return message;
}

// The start hook's total is 32 bits: a size it cannot hold is an unknown one (0).
uint32_t startTotal(int64_t size) {
  return size > 0 && size <= static_cast<int64_t>(UINT32_MAX) ? static_cast<uint32_t>(size) : 0;
}

// A server text names its port in decimal, 1 to 65535, or names none (port 69). The endpoint
// reads any text as a port (like atoi, cut to 16 bits), so "host:106605" would quietly reach port
// 41069 and "host:abc" port 69: the user's text is held to the rule first. Sets `portText` to
// the port as written when it breaks the rule.
bool portIsUsable(const std::string& server, std::string& portText) {
  std::string host;
  std::string portPart;
  if (!CEndpoint::splitText(server, host, portPart) || portPart.empty()) return true;
  portText = portPart[0] == ':' ? portPart.substr(1) : portPart;
  if (portPart[0] != ':' || portText.empty()) return false;
  uint32_t port = 0;
  for (const char c : portText) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > CTFTPLimits::kMaxPort) return false;
  }
  return port >= CTFTPLimits::kMinPort;
}

// What makes the host of a server text unusable as the user wrote it, or "" when nothing does.
// The endpoint reads a host leniently, where a typo must not send the request elsewhere:
// - it drops a bracket that has no partner, so "[127.0.0.1:69" and "127.0.0.1]:69" would reach
//   127.0.0.1 as if typed right;
// - it reads each part of an IPv4 address like atoi, up to the first byte that is no digit, so
//   "127.0.0.1O" (the letter O), "127.0.0.1 69" and "127.0.0.1/24" would reach 127.0.0.1; an
//   address that it reads is held to decimal digits and dots (the resolver's own numeric forms,
//   such as "127.1", are no address to it and go to the resolver as they always did);
// - it drops an IPv6 zone ("fe80::1%eth0"), and the socket sends without one anyway, so a
//   link-local request would leave by no interface, or one the user did not name.
std::string hostProblem(const std::string& server) {
  const size_t open = server.find('[');
  const size_t close = server.find(']');
  if (open != std::string::npos || close != std::string::npos) {
    if (open != 0 || close == std::string::npos || server.find('[', 1) != std::string::npos ||
        server.find(']', close + 1) != std::string::npos) {
      return "Error: Cannot use server '" + server + "': its brackets do not pair up.";
    }
  }
  std::string host;
  std::string portPart;
  if (!CEndpoint::splitText(server, host, portPart)) return "";
  const std::string start = "Error: Cannot use address '" + host + "' of server '" + server + "': ";
  if (host.find(':') != std::string::npos && host.find('%') != std::string::npos) {
    return start + "an address with a zone (\"" + host.substr(host.find('%')) +
           "\") is not supported.";
  }
  qelm::CIPAddress address;
  if (qelm::CIPAddress::isIpAddress(host, address) &&
      address.type() == qelm::CIPAddress::kTypeV4 &&
      host.find_first_not_of("0123456789.") != std::string::npos) {
    return start + "an IPv4 address is four decimal numbers joined by dots.";
  }
  return "";
}

// "Cannot resolve server name." with the host as the user wrote it and, when the resolver was
// asked, its reason in words, the way a message template gives its argument and its reason.
std::string unresolvedMessage(const std::string& server, int resolverError) {
  std::string host;
  std::string portPart;
  if (!CEndpoint::splitText(server, host, portPart)) return "Error: Cannot resolve server name.";
  std::string message = "Error: Cannot resolve server name '" + host + "'.";
  if (resolverError != 0) message += " (" + resolverErrorText(resolverError) + ")";
  return message;
}

// Whether the session waits for the server in `state`, with a time-out running.
bool waitsForServer(int32_t state) {
  return state == CState::need_reply || state == CState::need_ack || state == CState::need_data;
}

// Why the value the OACK in `packet` gives option `name` is no number, or "" when it is one:
// read as atoi reads it, a text without digits is 0, which the server never sent.
std::string noNumber(const CTFTPPacket& packet, const char* name, const std::string& what) {
  const std::string text = packet.optionValue(name);
  bool negative = false;
  size_t digits = 0;
  read_leading_decimal(text.data(), text.data() + text.size(), negative, &digits);
  if (digits != 0) return "";
  if (text.empty()) return "Error: The server granted " + what + " without a value.";
  return "Error: The server granted " + what + " that is no number.";
}

// Why an OACK's grant cannot be used, or "" when it can. RFC 2348: the server may lower the
// block size asked for, never raise it, nor go below 8; RFC 2349: a time-out of 1 to 255
// seconds.
std::string refusedOption(const CTFTPOptions& granted, const CTFTPPacket& packet,
                          uint32_t askedBlockSize) {
  const int32_t asked = static_cast<int32_t>(
      std::min<uint32_t>(askedBlockSize, static_cast<uint32_t>(Limits::kMaxBlockSize)));
  if (granted.hasBlksize()) {
    const std::string notNumber = noNumber(packet, CTFTPOptions::kBlksizeName, "a block size");
    if (!notNumber.empty()) return notNumber;
    const std::string grant = "Error: The server granted block size " + decimal(granted.blksize());
    if (granted.blksize() < Limits::kMinBlockSize) {
      return grant + ", below the least block size of " + decimal(Limits::kMinBlockSize) + ".";
    }
    // A size below 8 that was asked for (and sent as it is) makes no range.
    if (granted.blksize() > asked && asked < Limits::kMinBlockSize) {
      return grant + ", larger than the " + decimal(asked) + " asked for.";
    }
    if (granted.blksize() > asked) {
      return grant + ", outside " + decimal(Limits::kMinBlockSize) + " to " + decimal(asked) + ".";
    }
  }
  if (!granted.hasTimeout()) return "";
  const std::string notNumber = noNumber(packet, CTFTPOptions::kTimeoutName, "a time-out");
  if (!notNumber.empty()) return notNumber;
  if (granted.timeoutSeconds() < Limits::kMinTimeoutSeconds ||
      granted.timeoutSeconds() > Limits::kMaxTimeoutSeconds) {
    return "Error: The server granted time-out " + decimal(granted.timeoutSeconds()) +
           ", outside " + decimal(Limits::kMinTimeoutSeconds) + " to " +
           decimal(Limits::kMaxTimeoutSeconds) + " seconds.";
  }
  return "";
}

}  // namespace

CTFTPClient::CTFTPClient(ACE_Reactor* reactor)
    : ACE_Event_Handler(nullptr, 0),
      _controller(new CClientController()),
      _files(_controller),
      _reactor(reactor != nullptr ? reactor : makeReactor()),
      _packet(Limits::kDefaultBlockSize) {
  keepUntilExit(_controller);
  ACE_Reactor::instance(_reactor, false);
}

CTFTPClient::~CTFTPClient() {
  _reactor->cancel_timer(this, 1);
  closeSocket();
  if (_session.isValid()) closeFile();
}

int CTFTPClient::initialize(bool verbose) {
  if (verbose) {
    _controller->config()->set(qelm::CConfigNames::systemLogTargets(), "stdout");
    _controller->log()->open();
  }
  _result = Result::kRunning;
  // Without the buffer that takes every datagram whole, a larger one would be cut unseen.
  if (_packet.size() < Limits::kMaxDatagramBytes && !_packet.alloc(Limits::kPacketCapacity)) {
    return Result::kNoMemory;
  }
  if (_session.isValid()) closeFile();
  _session = new (std::nothrow)
      CState(0, CState::need_reply, CEndpoint(), Limits::kDefaultTimeoutMicroseconds,
             static_cast<uint32_t>(Limits::kDefaultBlockSize));
  if (_session.isNull()) return Result::kNoMemory;
  closeSocket();
  if (!openSocket()) return Result::kNoSocket;
  if (_reactor->register_handler(_socket.get_handle(), this,
                                 ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK) <
      0) {
    return Result::kNotRegistered;
  }
  return Result::kSuccess;
}

int CTFTPClient::startTransfer(std::string server, bool isDownload, bool binary, bool overwrite,
                               int blockSize, int timeoutSeconds, std::string folder,
                               std::string remoteName, std::string localName) {
  return setupTransfer(server, isDownload, binary, overwrite, blockSize, timeoutSeconds, folder,
                       remoteName, localName);
}

int CTFTPClient::transfer(std::string server, bool isDownload, bool binary, bool overwrite,
                          int blockSize, int timeoutSeconds, std::string folder,
                          std::string remoteName, std::string localName) {
  const int started = startTransfer(server, isDownload, binary, overwrite, blockSize,
                                    timeoutSeconds, folder, remoteName, localName);
  if (started != Result::kSuccess) return started;
  while (runFor(1000) == Result::kRunning) {
  }
  return _result;
}

int CTFTPClient::runFor(int milliseconds) {
  if (milliseconds <= 0) {
    _reactor->handle_events();
    return _result;
  }
  ACE_Time_Value limit(milliseconds / 1000, (milliseconds % 1000) * 1000);
  _reactor->handle_events(limit);
  return _result;
}

void CTFTPClient::abort() {
  // Set-up numbers a transfer from 1 and the end resets the record: id 0 means none runs.
  if (_session.isNull() || session().id() == 0 || session().state() == CState::complete) return;
  const EventClock clock(*this);
  endHere(Result::kLocalAbort, CTFTPErrorCode::kNotDefined, "Locally aborted", 0);
  processState();
}

int CTFTPClient::setupTransfer(const std::string& server, bool isDownload, bool binary,
                               bool overwrite, int blockSize, int timeoutSeconds,
                               const std::string& folder, const std::string& remoteName,
                               std::string localName) {
  if (localName.empty()) localName = remoteName;
  _result = Result::kRunning;
  if (_session.isNull()) {
    fail(Result::kNoMemory, "Error: Not enough memory.", 0);
    return Result::kNoMemory;
  }
  CState& s = session();
  // A transfer still running is dropped: its file is closed, its timer replaced below.
  closeFile();
  s.reset();
  s.setTimeoutSeconds(timeoutSeconds < 1 ? Limits::kDefaultTimeoutSeconds : timeoutSeconds);
  s.setBlksize(static_cast<uint32_t>(blockSize < 1 ? Limits::kDefaultBlockSize : blockSize));
  s.setState(CState::need_reply);
  ++s.idRef();
  s.setReceive(isDownload);
  s.setBinary(binary);
  s.setReqFile(remoteName);
  s.setOverwrite(overwrite);

  // Linux paths: a local name with "/" stands as given; otherwise it goes into the folder
  // (without its trailing "/", but "/" itself stays), or stands alone when there is none.
  if (localName.find('/') != std::string::npos || folder.empty()) {
    s.setFile(localName);
  } else {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    s.setFile(base == "/" ? "/" + localName : base + "/" + localName);
  }

  _peerSettled = false;
  _sizeKnown = false;
  _endResult = Result::kRunning;
  _bytesMoved = 0;
  _reader.restart();
  _acceptedOack.clear();
  std::fill(std::begin(_repeats), std::end(_repeats), 0u);
  _repeated = false;

  if (s.transmit()) {
    try {
      s.setFd(_files.open(_session));
    } catch (CException& e) {
      e.notify(_controller->getExceptionFacade());
      fail(Result::kCannotOpenFile, e.report(), 0);
      return Result::kCannotOpenFile;
    }
    // Measured once: the request announces it, the front end hears it once the request is out,
    // and the file must reach it when sent.
    const int64_t size = _files.stat(s.fd()).value();
    _sizeKnown = size >= 0;
    s.setTsize(_sizeKnown ? static_cast<uint64_t>(size) : 0);
  }
  return sendRequest(server, remoteName);
}

int CTFTPClient::sendRequest(const std::string& server, const std::string& remoteName) {
  CState& s = session();
  const uint32_t n = buildRequest(remoteName);
  if (n == 0) {
    fail(Result::kRequestTooLong, "Error: The remote file name is too long for a request.", 0);
    return Result::kRequestTooLong;
  }
  const std::string problem = hostProblem(server);
  if (!problem.empty()) {
    fail(Result::kBadServer, problem, 0);
    return Result::kBadServer;
  }
  std::string portText;
  if (!portIsUsable(server, portText)) {
    fail(Result::kBadServer,
         "Error: Cannot use port '" + portText + "' of server '" + server +
             "': a port is a number from " + decimal(Limits::kMinPort) + " to " +
             decimal(Limits::kMaxPort) + ".",
         0);
    return Result::kBadServer;
  }
  CEndpoint endpoint;
  int resolverError = 0;
  bool stopped = false;
  if (!resolveServer(server, endpoint, resolverError, stopped)) {
    // A signal during the look-up: nothing has been sent, nothing written, so nothing to undo.
    if (stopped) {
      fail(Result::kLocalAbort, "Locally aborted", 0);
      return Result::kLocalAbort;
    }
    fail(Result::kBadServer, unresolvedMessage(server, resolverError), 0);
    return Result::kBadServer;
  }
  // Time-outs are measured from here; the timer armed next must not start earlier.
  startWait(currentTime());
  if (!sendPacket(endpoint, n)) {
    fail(Result::kCannotSend, "Error: Network failure.", qelm::platform::lastError());
    return Result::kCannotSend;
  }
  restartTimer();
  if (s.transmit()) transferStarted(startTotal(static_cast<int64_t>(s.tsize())));
  return Result::kSuccess;
}

uint32_t CTFTPClient::buildRequest(const std::string& remoteName) {
  CState& s = session();
  _packet.setOpcode(s.transmit() ? CTFTPOpcode::kWrq : CTFTPOpcode::kRrq);
  CTFTPOptions options;
  options.setFileName(remoteName);
  options.setBinary(s.binary());
  options.setBlksize(static_cast<int32_t>(s.blksize()));
  options.setTimeout(s.timeout());
  options.setTsize(s.transmit() ? static_cast<int64_t>(s.tsize()) : 0);
  options.setHasBlksize(_optionsEnabled);
  options.setHasTimeout(_optionsEnabled);
  // Servers refuse "tsize" on a text read (RFC 2349 leaves the size of converted text open). An
  // upload whose size is unknown announces none rather than a wrong one.
  options.setHasTsize(_optionsEnabled && (s.transmit() ? _sizeKnown : s.binary()));
  return _packet.buildRequest(options);
}

bool CTFTPClient::resolveServer(const std::string& server, CEndpoint& endpoint, int& systemError,
                                bool& stopped) {
  CEndpoint parsed;
  systemError = 0;
  stopped = false;
  try {
    // The resolver leaves its code behind when a name does not resolve; a text it never reaches
    // leaves none.
    qelm::platform::setLastError(0);
    // The reactor does not run while the resolver is asked (for as long as its time-outs take,
    // when a name server does not answer), so the program's signals end the look-up themselves.
    if (!parsed._set(server, CSignalAbort::caughtHandle(), stopped)) {
      systemError = qelm::platform::lastError();
      return false;
    }
  } catch (CException& e) {
    e.notify(_controller->getExceptionFacade());
    return false;
  }
  if (parsed.port() == 0) parsed.setPort(Limits::kDefaultPort);
  session().setPeer(parsed);
  endpoint = parsed;
  return true;
}

int CTFTPClient::handle_input(ACE_HANDLE) {
  const EventClock clock(*this);
  const ssize_t n = receivePacket(_sender);
  if (n == 0) return 0;
  if (n < 0) return receiveFailed(qelm::platform::lastError());
  if (_session.isNull() || !acceptSender(_sender)) return 0;
  if (!onPacket(static_cast<int32_t>(n))) return 0;
  processState();
  restartTimer();
  return 0;
}

// Apart from handle_input, which every datagram runs: the rare failure is kept off that path.
int CTFTPClient::receiveFailed(int code) {
  if (CErrorType::isTemporary(code)) return 0;
  if (_session.isValid() && session().state() != CState::complete) {
    endHere(Result::kCannotReceive, tftpErrorFromSystem(code),
            "Error: Failed to read from a socket", code);
    processState();
  } else {
    fail(Result::kCannotReceive, "Error: Failed to read from a socket", code);
  }
  return -1;
}

int CTFTPClient::handle_timeout(const ACE_Time_Value&, const void*) {
  // This timer has fired: its id is free and may already name another handler's timer.
  _timerId = -1;
  if (_session.isNull()) return 0;
  const EventClock clock(*this);
  if (session().state() != CState::complete) {
    // A sending since this timer was queued moved the end of the wait on: wait for the rest.
    const uint32_t left = waitLeft(currentTime());
    if (left > 0) {
      scheduleTimer(left);
      return 0;
    }
  }
  processState();
  restartTimer();
  return 0;
}

int CTFTPClient::handle_exception(ACE_HANDLE) { return 0; }

int CTFTPClient::handle_signal(int, siginfo_t*, ucontext_t*) { return 0; }

bool CTFTPClient::onPacket(int32_t n) {
  const int32_t state = session().state();
  if (state == CState::send_error || state == CState::complete) return false;
  // A single byte carries no opcode.
  if (n < 2) return false;
  switch (static_cast<int>(_packet.opcode())) {
    case CTFTPOpcode::kData:
      return onData(n);
    case CTFTPOpcode::kAck:
      return onAck(n);
    case CTFTPOpcode::kOack:
      return onOack(n);
    case CTFTPOpcode::kError:
      onError(n);
      return false;
    default:  // a request, or an opcode no client expects
      return false;
  }
}

bool CTFTPClient::onOack(int32_t n) {
  CState& s = session();
  const int32_t state = s.state();
  // A server that missed our reply to its OACK sends the OACK again.
  const bool repeated =
      s.offset() == 0 && ((s.transmit() && state == CState::need_ack) ||
                          (s.isReceive() && state == CState::need_data && s.block() == 0));
  // Once the blocks flow, a copy of the OACK taken is a duplicate that what followed it overtook:
  // it changes nothing. Another OACK there is one the transfer cannot use.
  if (!repeated && state != CState::need_reply && copyOfAcceptedOack(n)) {
    if (firstSinceProgress(kOackCopy)) {
      log(CException::severityError,
          CMessage("Received a copy of the '%1' the transfer took; ignored.")
              << tftpOpcodeName(_packet.opcode()));
    }
    return false;
  }
  if (state != CState::need_reply && state != CState::need_ack && !repeated) {
    fail(Result::kUnexpectedPacket,
         "Warning: Received '" + tftpOpcodeName(_packet.opcode()) +
             "' when expecting 'ack' or 'oack'.",
         0);
    return false;
  }
  if (s.offset() != 0) {
    fail(Result::kLateOack,
         "Error (internal): Expecting 'oack', but current block number is not 0.", 0);
    return false;
  }
  if (repeated) {
    // An upload's DATA 1 is already out (the timer resends it); a download sends ACK 0 again.
    if (s.transmit()) return false;
    return acknowledgeAgain();
  }

  CTFTPOptions granted;
  if (!_packet.parseOack(granted)) {
    fail(Result::kBadOack, "Error: Cannot decode tftp oack", 0);
    return false;
  }
  const std::string refusal = refusedOption(granted, _packet, s.blksize());
  if (!refusal.empty()) {
    endHere(Result::tftpError(CTFTPErrorCode::kOptionNegotiation),
            CTFTPErrorCode::kOptionNegotiation, refusal, 0);
    return true;
  }

  const int32_t blockSize = granted.hasBlksize() ? granted.blksize() : Limits::kDefaultBlockSize;
  const uint32_t total = granted.hasTsize() ? startTotal(granted.tsize()) : 0;
  if (granted.hasTimeout()) s.setTimeout(granted.timeout());
  if (static_cast<uint32_t>(blockSize) > _packet.dataCapacity() && !_packet.alloc(blockSize)) {
    endHere(Result::kNoMemory, CTFTPErrorCode::kNotDefined,
            "Error: Not enough memory to continue this transfer", 0);
    return true;
  }
  s.setBlksize(static_cast<uint32_t>(blockSize));
  _acceptedOack.assign(_packet.data(), _packet.data() + n);
  progressed();
  if (s.isReceive()) transferStarted(total);
  s.setState(s.isReceive() ? CState::send_ack : CState::send_data);
  s.setRetries(0);
  if (s.transmit()) s.setBlock(s.nextBlock());
  reportProgress(false);
  return true;
}

bool CTFTPClient::onAck(int32_t n) {
  CState& s = session();
  const int32_t state = s.state();
  // A download never waits for an ACK: one in answer to its request would send data from a file
  // it has not opened.
  if ((state != CState::need_reply && state != CState::need_ack) || s.isReceive()) {
    fail(Result::kUnexpectedPacket,
         "Warning: Received '" + tftpOpcodeName(_packet.opcode()) + "' when expecting '" +
             s.stateName() + "'",
         0);
    return false;
  }
  if (tooShortForHeader(n)) return false;
  // The server answered the write request without an OACK: the options are not in effect.
  if (state == CState::need_reply) s.setBlksize(Limits::kDefaultBlockSize);

  const uint16_t acked = _packet.block();
  if (acked != s.block()) {
    // An old or duplicate ACK: answering it with data would double every later block (the
    // sorcerer's apprentice of RFC 1123); the timer resends what is missing.
    if (firstSinceProgress(kWrongAck)) {
      log(CException::severityError, CMessage("ACK received for block %1, expected block %2.")
                                         << acked << s.block());
    }
    return true;
  }
  progressed();
  s.setState(CState::send_data);
  s.setRetries(0);
  s.setBlock(s.nextBlock());
  if (state == CState::need_reply) return true;
  // The block acknowledged is the one the reader gave last.
  s.offset() += qelm::CFileOffset(static_cast<int64_t>(_reader.lastBytes()));
  // Only the acknowledgement of the short last block completes an upload.
  if (_reader.lastWasShort()) s.setEof(true);
  reportBytes(false);
  reportProgress(false);
  return true;
}

bool CTFTPClient::onData(int32_t n) {
  CState& s = session();
  if (s.state() != CState::need_data) {
    // An upload's request answered with DATA is no first block: it would be written into the
    // file being sent.
    if (s.state() != CState::need_reply || s.transmit()) {
      if (firstSinceProgress(kUnexpected)) {
        log(CException::severityError, CMessage("Received '%1' when expecting '%2'.")
                                           << tftpOpcodeName(_packet.opcode()) << s.stateName());
      }
      return false;
    }
    // The read request was answered without an OACK: the options are not in effect.
    s.setBlksize(Limits::kDefaultBlockSize);
    transferStarted(0);
  }

  // Taken as a wrong block: the ACK of the last good one goes out again.
  bool wrong = tooShortForHeader(n);
  if (!wrong && _packet.block() != s.nextBlock()) {
    if (firstSinceProgress(kWrongData)) {
      log(CException::severityError, CMessage("DATA block %1 received, expected block %2.")
                                         << _packet.block() << s.nextBlock());
    }
    wrong = true;
  }
  if (wrong) {
    reportProgress(false);
    return acknowledgeAgain();
  }
  if (s.eof()) {
    log(CException::severityError, CMessage("Server missed final ack; resending..."));
  } else {
    const int32_t bytes = n - static_cast<int32_t>(CTFTPPacket::kHeaderSize);
    if (s.fd() == nullptr) {
      try {
        s.setFd(_files.open(_session));
      } catch (CException& e) {
        e.notify(_controller->getExceptionFacade());
        // The block is not acknowledged: the ERROR answers it.
        endHere(Result::kCannotOpenFile, tftpErrorFromSystem(e.errorCode()), e.report(), 0);
        return true;
      }
    }
    const bool last = static_cast<uint32_t>(bytes) < s.blksize();
    try {
      // Handed over before its ACK; a large block stays in the packet until the ACK has gone,
      // which is built in the header alone.
      _writer.take(s, _packet.payload(), static_cast<uint32_t>(bytes));
    } catch (CException& e) {
      writeFailed(e);
      return true;
    } catch (const std::bad_alloc&) {
      endHere(Result::kNoMemory, CTFTPErrorCode::kNotDefined,
              "Error: Not enough memory to continue this transfer", 0);
      return true;
    }
    progressed();
    s.setBlock(s.nextBlock());
    s.setRetries(0);
    s.offset() += qelm::CFileOffset(static_cast<int64_t>(bytes));
    reportBytes(false);
    if (last) {
      s.setEof(true);
      reportBytes(true);
      reportProgress(true);
    }
  }
  s.setState(CState::send_ack);
  reportProgress(false);
  return true;
}

bool CTFTPClient::acknowledgeAgain() {
  CState& s = session();
  // A server sends a block again when its own time-out runs out, often across the ACK that was
  // on its way, and a network may duplicate or delay a datagram: the copy tells nothing of
  // whether this side's packets get through. Counted as a sending, three copies would end a
  // transfer that never timed out; taken for activity, a server that only repeats itself would
  // keep a stalled transfer alive. So the ACK goes again, in case the server missed it, but only
  // the timer counts toward the sendings, measured from the last progress or the last time-out's
  // resend. The first reply to the request may be such a block: the server has answered.
  s.setState(CState::need_data);
  sendAck();
  return false;
}

bool CTFTPClient::onError(int32_t n) {
  if (tooShortForHeader(n)) return false;
  // Whoever answers the request chooses these bytes: every hook, log line and box gets them as
  // one line with the control characters escaped, never as commands for a terminal.
  fail(Result::tftpError(_packet.errorCode()),
       "Server aborted with message: " + escape_terminal_controls(_packet.errorMessage()), 0);
  return true;
}

// Checked for every datagram; the rare log line is kept off that path.
inline bool CTFTPClient::tooShortForHeader(int32_t n) {
  if (n >= static_cast<int32_t>(CTFTPPacket::kHeaderSize)) return false;
  logTooShortForHeader(n);
  return true;
}

void CTFTPClient::logTooShortForHeader(int32_t n) {
  if (!firstSinceProgress(kTooShort)) return;
  log(CException::severityError, CMessage("Received '%1' of %2 bytes: too short for its header.")
                                     << tftpOpcodeName(_packet.opcode()) << n);
}

bool CTFTPClient::copyOfAcceptedOack(int32_t n) const {
  return !_acceptedOack.empty() && static_cast<size_t>(n) == _acceptedOack.size() &&
         std::memcmp(_packet.data(), _acceptedOack.data(), _acceptedOack.size()) == 0;
}

void CTFTPClient::tellRepeats() {
  const CState& s = session();
  // The first of each kind was logged: the lines tell the rest.
  const auto more = [this](Repeat kind) {
    const uint32_t n = _repeats[kind];
    _repeats[kind] = 0;
    return n > 1 ? n - 1 : 0;
  };
  const int32_t severity = CException::severityError;
  if (const uint32_t n = more(kWrongData)) {
    log(severity, CMessage("%1 more DATA blocks received while block %2 was expected.")
                      << n << s.nextBlock());
  }
  if (const uint32_t n = more(kWrongAck)) {
    log(severity, CMessage("%1 more ACKs received while the ACK of block %2 was expected.")
                      << n << s.block());
  }
  if (const uint32_t n = more(kTooShort)) {
    log(severity, CMessage("%1 more datagrams received too short for their header.") << n);
  }
  if (const uint32_t n = more(kOackCopy)) {
    log(severity, CMessage("%1 more copies of the 'oack' received.") << n);
  }
  if (const uint32_t n = more(kUnexpected)) {
    log(severity, CMessage("%1 more datagrams received that the transfer did not expect.") << n);
  }
  _repeated = false;
}

void CTFTPClient::processState() {
  CState& s = session();
  if (s.state() == CState::complete) return;
  // After the handlers' work (a file write may take its time), and shared with the re-arm that
  // follows in the same event.
  _eventTime.now();
  _haveEventTime = _inEvent;
  const CTimeValue now = _eventTime;
  // In this order, each step seeing the state the steps before it left; a step that ends the
  // transfer ends the pass.
  if (waitsForServer(s.state()) && !stepTimeOut(now)) return;
  if (s.state() == CState::send_ack && !stepSendAck(now)) return;
  if (s.state() == CState::send_data && !stepSendData(now)) return;
  if (s.state() == CState::send_error) stepSendError();
  if (s.state() == CState::complete) stepComplete();
}

inline bool CTFTPClient::stepTimeOut(const CTimeValue& now) {
  CState& s = session();
  const int32_t state = s.state();
  if (now < _waitEnd) return true;
  if (state == CState::need_reply) {
    // The request is never sent again: a server that missed it is taken to be absent.
    log(CException::severityError, CMessage("No response from server '%1'.") << s.peer());
    fail(Result::kTimedOut, "Error: No response from server.", 0);
    return false;
  }
  if (state == CState::need_data && s.eof()) {
    s.setState(CState::complete);
    s.setStatus("success");
    return true;
  }
  log(CException::severityError, CMessage("Timeout..."));
  s.setStatus("timeout");
  s.setState(state == CState::need_ack ? CState::send_data : CState::send_ack);
  ++s.retriesRef();
  return true;
}

inline bool CTFTPClient::stepSendAck(const CTimeValue& now) {
  CState& s = session();
  if (s.retries() >= static_cast<uint32_t>(CTFTPLimits::kMaxSendings)) {
    s.setState(CState::complete);
    s.setStatus("max_rx");
    removePartialFile();
    fail(Result::kTimedOut, "Error: The transfer timed out.", 0);
    return false;
  }
  sendAck();
  startWait(now);
  s.setState(s.eof() ? CState::complete : CState::need_data);
  try {
    _writer.acknowledged(s);
  } catch (CException& e) {
    writeFailed(e);
  }
  return true;
}

inline bool CTFTPClient::stepSendData(const CTimeValue& now) {
  CState& s = session();
  if (s.eof()) {
    // The last block is acknowledged.
    reportProgress(true);
    reportBytes(true);
    s.setState(CState::complete);
    s.setStatus("success");
    return true;
  }
  if (s.retries() >= static_cast<uint32_t>(CTFTPLimits::kMaxSendings)) {
    s.setState(CState::complete);
    s.setStatus("timeout");
    removePartialFile();
    fail(Result::kTimedOut, "Error: The transfer timed out.", 0);
    return false;
  }
  // A block that cannot go ends the transfer here: the ERROR step comes next.
  if (!sendData()) return true;
  startWait(now);
  s.setState(CState::need_ack);
  // While the server takes the block.
  _reader.readAhead(s, _packet);
  return true;
}

inline void CTFTPClient::stepSendError() {
  CState& s = session();
  sendErrorPacket(s.errorCode(), s.status());
  log(CException::severityError, CMessage("Aborting transfer (removing any partial file)..."));
  removePartialFile();
  s.setState(CState::complete);
}

inline void CTFTPClient::stepComplete() {
  CState& s = session();
  closeFile();
  if (s.errorCode() == CTFTPErrorCode::kNoError) {
    _result = Result::kSuccess;
    transferComplete();
    stop();
    return;
  }
  fail(_endResult != Result::kRunning ? _endResult : Result::tftpError(s.errorCode()), s.status(),
       0);
}

bool CTFTPClient::sendData() {
  CState& s = session();
  uint32_t bytes = 0;
  try {
    bytes = _reader.read(s, _packet);
  } catch (CException& e) {
    e.notify(_controller->getExceptionFacade());
    // The local name as the file manager shows it: its control characters as escapes.
    endHere(Result::kCannotReadFile, tftpErrorFromSystem(e.errorCode()),
            "Error: Cannot read file '" + escape_terminal_controls(s.file()) + "'.", e.errorCode());
    return false;
  }
  // The short block ends the file for the server (RFC 1350): the file must not have lost what it
  // had when the transfer began. One that grew is sent as far as it reaches.
  if (bytes < s.blksize() && _sizeKnown) {
    const int64_t end = s.offset().value() + static_cast<int64_t>(bytes);
    if (end < static_cast<int64_t>(s.tsize())) {
      endHere(Result::kCannotReadFile, CTFTPErrorCode::kNotDefined,
              "Error: File '" + escape_terminal_controls(s.file()) + "' ended at " + decimal(end) +
                  " bytes while it was sent, short of the " +
                  decimal(static_cast<int64_t>(s.tsize())) +
                  " bytes it had when the transfer began.",
              0);
      return false;
    }
  }
  _packet.setOpcode(CTFTPOpcode::kData);
  _packet.setBlock(s.block());
  if (!sendPacket(s.peer(), bytes + CTFTPPacket::kHeaderSize)) {
    const int code = qelm::platform::lastError();
    endHere(Result::kCannotSend, tftpErrorFromSystem(code), "Error: Cannot send on the network.",
            code);
    return false;
  }
  return true;
}

bool CTFTPClient::sendAck() {
  CState& s = session();
  return sendPacket(s.peer(), _packet.makeAck(s.block()));
}

void CTFTPClient::sendErrorPacket(int code, const std::string& text) {
  sendPacket(session().peer(), _packet.buildError(code, text));
}

void CTFTPClient::writeFailed(CException& e) {
  e.notify(_controller->getExceptionFacade());
  const CTFTPErrorCode code = tftpErrorFromSystem(e.errorCode());
  endHere(Result::tftpError(code), code, e.report(), 0);
}

void CTFTPClient::endHere(int result, int tftpCode, std::string message, int systemError) {
  CState& s = session();
  s.setErrorCode(tftpCode);
  s.setStatus(withSystemError(std::move(message), systemError));
  s.setState(CState::send_error);
  _endResult = result;
}

void CTFTPClient::removePartialFile() {
  // A download writes a temporary file that takes the destination's name only once complete:
  // closed unfinished, it goes, and the destination stays as it was.
  if (session().isReceive()) closeFile();
}

bool CTFTPClient::openSocket() {
  try {
    _socket.open(0);
  } catch (CException& e) {
    e.notify(_controller->getExceptionFacade());
    return false;
  }
  // Under every reactor: a socket reported readable may hold nothing when it is read (Linux
  // drops a datagram with a bad checksum only then), and a read must not wait for the next one.
  if (_socket.enable(ACE_NONBLOCK) != 0) {
    _socket.close();
    return false;
  }
  return true;
}

void CTFTPClient::closeSocket() {
  if (_socket.get_handle() == ACE_INVALID_HANDLE) return;
  // By handle: the engine answers get_handle with no handle, as ACE's default does.
  _reactor->remove_handler(_socket.get_handle(),
                           ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  _socket.close();
}

bool CTFTPClient::sendPacket(const CEndpoint& endpoint, uint32_t n) {
  try {
    return _socket.send(_packet.data(), n, endpoint) >= 0;
  } catch (CException& e) {
    e.notify(_controller->getExceptionFacade());
    qelm::platform::setLastError(e.errorCode());
    return false;
  }
}

ssize_t CTFTPClient::receivePacket(CEndpoint& sender) {
  const ssize_t n = _socket.recv(_packet.data(), _packet.size(), sender);
  if (n >= 0) _packet.received(static_cast<uint32_t>(n));
  return n;
}

bool CTFTPClient::acceptSender(const CEndpoint& sender) {
  CState& s = session();
  // RFC 1350: the transfer runs between two ports; the server picks its own with its first
  // reply, whatever port the request went to, and only that address and port count afterwards.
  if (!sameAddress(sender, s.peer())) return false;
  if (sender.port() == s.peer().port()) {
    _peerSettled = true;
    return true;
  }
  if (_peerSettled) return false;
  s.peer().setPort(sender.port());
  _peerSettled = true;
  return true;
}

void CTFTPClient::startWait(const CTimeValue& now) {
  CState& s = session();
  s.setLastActivity(now);
  const uint32_t wait = s.state() == CState::need_reply
                            ? CTFTPLimits::replyWait(s.timeout())
                            : CTFTPLimits::sendingWait(s.timeout(), s.retries());
  _waitEnd = now + wait;
}

uint32_t CTFTPClient::waitLeft(const CTimeValue& now) const {
  // Unsigned: every wait fits 32 bits of microseconds.
  return now < _waitEnd ? static_cast<uint32_t>(_waitEnd.diffMicroseconds(now)) : 0;
}

void CTFTPClient::restartTimer() {
  if (_session.isNull() || session().state() == CState::complete) return;
  // Re-armed for every accepted packet: a queued timer due no later than the end of the wait
  // stays, and handle_timeout queues what is left when it fires, so the per-block re-arm costs the
  // timer queue nothing. One due later (progress during a longer wait brought the end nearer) is
  // replaced.
  if (_timerId != -1 && _timerDue <= _waitEnd) return;
  cancelTimer();
  scheduleTimer(waitLeft(currentTime()));
}

void CTFTPClient::scheduleTimer(uint32_t microseconds) {
  const ACE_Time_Value delay(0, static_cast<suseconds_t>(microseconds));
  _timerId = _reactor->schedule_timer(this, nullptr, delay, ACE_Time_Value::zero);
  _timerDue = currentTime() + microseconds;
}

const CTimeValue& CTFTPClient::currentTime() {
  if (!_haveEventTime) {
    _eventTime.now();
    _haveEventTime = _inEvent;
  }
  return _eventTime;
}

void CTFTPClient::cancelTimer() {
  if (_timerId == -1) return;
  _reactor->cancel_timer(_timerId, nullptr, 1);
  _timerId = -1;
}

void CTFTPClient::stop() {
  cancelTimer();
  if (_session.isNull()) return;
  progressed();
  closeFile();
  session().reset();
  session().setState(CState::complete);
}

void CTFTPClient::closeFile() {
  CState& s = session();
  // What a download gathered goes with its file: it is written only into the file it was for.
  _writer.discard();
  if (s.fd() == nullptr) return;
  _files.close(s.fd());
  s.setFd(nullptr);
}

void CTFTPClient::fail(int code, std::string message, int systemError) {
  _result = code;
  stop();
  transferError(withSystemError(std::move(message), systemError));
}

bool CTFTPClient::progressDue(CTimeValue& stamp) {
  const CTimeValue now = currentTime();
  if (!(now > stamp + kProgressInterval)) return false;
  stamp = now;
  return true;
}

void CTFTPClient::reportBytes(bool force) {
  if (!force && !progressDue(bytesStamp)) {
    progressThrottled();
    return;
  }
  _bytesMoved = session().offset();
  bytesTransferred(_bytesMoved.low31());
}

void CTFTPClient::reportProgress(bool force) {
  if (!force && !progressDue(progressStamp)) {
    progressThrottled();
    return;
  }
  reportProgressText();
}

// Apart from reportProgress, which every datagram runs and the throttle mostly ends at once: the
// texts are built only for the reports that are due.
void CTFTPClient::reportProgressText() {
  CState& s = session();
  // The user's name, shown in a log line and a tool tip: its control characters as escapes.
  const std::string name = escape_terminal_controls(s.reqFile());
  const std::string bytes = s.offset().string();
  const std::string blockSize = decimal(s.blksize());
  const std::string timeout = decimal(s.timeoutSeconds());
  progressText("<font color=navy> File name: <b>" + asMarkupText(name) +
                   "</b><br>Bytes transferred: <b>" +
                   bytes + "</b><br>Block size: <b>" + blockSize + "</b><br>Timeout: <b>" +
                   timeout + "</b></font>",
               "File name: " + name + "\nBytes transferred: " + bytes +
                   "\nBlock size: " + blockSize + "\nTimeout: " + timeout);
}

void CTFTPClient::log(int32_t severity, const CMessage& message) {
  _controller->log()->log(severity, message, 0);
}

void CTFTPClient::transferStarted(uint32_t) {
  log(CException::severityInfo, CMessage("Transfer start..."));
}

void CTFTPClient::transferComplete() {
  log(CException::severityInfo, CMessage("Transfer complete."));
}

void CTFTPClient::transferError(std::string text) {
  log(CException::severityError, CMessage("%1") << text);
}

void CTFTPClient::bytesTransferred(int32_t) {
  // n, modulo 2^31, would show a file of 2 GiB or more wrong.
  log(CException::severityInfo, CMessage("%1 bytes") << _bytesMoved.string());
}

void CTFTPClient::progressText(std::string, std::string plain) {
  if (_session.isValid() && session().state() == CState::complete) {
    log(CException::severityInfo, CMessage("%1") << plain);
  }
}

void CTFTPClient::progressThrottled() {}
