// The TFTP client engine: moves one file at a time between the local disk and one TFTP server
// (RFC 1350, with the options of RFC 2347, 2348 and 2349) over one UDP socket, driven by an ACE
// reactor: socket input and the one retransmission timer both run the same state step. Every
// operation runs on the reactor's thread; nothing locks. The controller, and a reactor the engine
// makes for itself, live until the process ends; the engine's own timer, registration and socket
// end with it.
#pragma once

#include "standard/CEndpoint.h"
#include "standard/CFileOffset.h"
#include "standard/CSockDgram.h"
#include "standard/CTimeValue.h"
#include "tftp_base/CBlockReader.h"
#include "tftp_base/CBlockWriter.h"
#include "tftp_base/CState.h"
#include "tftp_base/CTFTPFDManager.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_client/CTFTPPacket.h"

#include <ace/Event_Handler.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ACE_Reactor;
class CClientController;
namespace qelm {
class CException;
}

class CTFTPClient : public ACE_Event_Handler {
 public:
  /// Creates the controller (its log discards everything until `initialize(true)`). Without a
  /// reactor the engine makes one over a CGeneralReactor. The engine's reactor becomes the
  /// process-wide ACE reactor instance (not deleted by ACE), whether given or made.
  explicit CTFTPClient(ACE_Reactor* reactor = nullptr);
  /// Cancels the engine's timer, removes its registration and closes the socket and any file a
  /// transfer still holds, so that engines may come and go while their reactor runs on.
  ~CTFTPClient() override;
  CTFTPClient(const CTFTPClient&) = delete;
  CTFTPClient& operator=(const CTFTPClient&) = delete;

  /// Opens the socket on any local port and registers the engine for its input. With `verbose`
  /// the log goes to standard output first. Returns kSuccess, or (with the result code left at
  /// kRunning) kNoMemory without a session record or a packet buffer that takes every datagram
  /// whole, kNoSocket when the socket cannot be opened, kNotRegistered when the reactor refuses
  /// the registration (all of CTFTPResult). A second call replaces the socket and the session
  /// record.
  int initialize(bool verbose);

  /// kRunning while a transfer runs; afterwards kSuccess or the failure code (CTFTPResult) until
  /// the next transfer starts.
  int result() const { return _result; }
  /// Whether requests carry "blksize", "timeout" and "tsize" (true) or only name and mode.
  bool optionsEnabled() const { return _optionsEnabled; }
  void setOptionsEnabled(bool enabled) { _optionsEnabled = enabled; }
  CClientController* controller() const { return _controller; }

  /// Starts one transfer and returns without waiting for it. `server` is "host", "host:port",
  /// "[v6]:port" or a bare IPv6 address; a port is a decimal number from 1 to 65535, 69 when none
  /// is given. A block size or time-out (seconds) below 1 gives 512 or 3; a local name without
  /// "/" lands in `folder` (none when empty); an empty local name means the remote name. A
  /// download replaces its local file only when complete (see CTFTPFDManager::open). Returns
  /// kSuccess once the request is out (the result code stays kRunning until the transfer ends),
  /// else the failure code of CTFTPResult, also left as the result: kNoMemory (not
  /// initialised), kCannotOpenFile (the upload's local file), kBadServer (a port outside the
  /// rule; brackets that do not pair up; an IPv4 address with anything but decimal digits and
  /// dots, or an IPv6 address with a zone; a host that does not resolve: nothing is sent),
  /// kLocalAbort (a signal that CSignalAbort caught ended the look-up of a host name),
  /// kCannotSend (the request), kRequestTooLong (the request does not fit a packet). A transfer
  /// still running is dropped without notice.
  int startTransfer(std::string server, bool isDownload, bool binary, bool overwrite, int blockSize,
                    int timeoutSeconds, std::string folder, std::string remoteName,
                    std::string localName);
  /// `startTransfer`, then the reactor in slices of 1000 ms until the transfer has ended.
  /// Returns the result code.
  int transfer(std::string server, bool isDownload, bool binary, bool overwrite, int blockSize,
               int timeoutSeconds, std::string folder, std::string remoteName,
               std::string localName);
  /// One round of the reactor's event handling, limited to `milliseconds` (0: no limit).
  /// Returns the result code afterwards.
  int runFor(int milliseconds);
  /// Ends a running transfer locally: ERROR 0 "Locally aborted" goes to the server, a download's
  /// unfinished file is removed (its destination stays as it was), and the result becomes
  /// CTFTPResult::kLocalAbort.
  /// Does nothing when no transfer runs.
  void abort();

  // Reactor entry points.

  /// Takes one datagram: from the server it goes through the state step and re-arms the timer;
  /// from anyone else it is dropped. Returns -1 (ending the registration) only after a socket
  /// failure, which ends the transfer with CTFTPResult::kCannotReceive.
  int handle_input(ACE_HANDLE handle) override;
  /// The state step on a time-out, then the timer again.
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;
  int handle_exception(ACE_HANDLE handle) override;
  int handle_signal(int signal, siginfo_t* info, ucontext_t* context) override;

  // Notification hooks. A front end overrides them and calls these too; each default logs.

  /// Once per transfer: a download at its OACK (its tsize, or 0) or first DATA block (0), an
  /// upload right after its request (the file's size). A size unknown, or beyond these 32 bits,
  /// is 0.
  virtual void transferStarted(uint32_t total);
  /// When a transfer has completed (result 0), before the engine stops.
  virtual void transferComplete();
  /// After a failure has set the result and stopped the engine; the failure's message.
  virtual void transferError(std::string text);
  /// The bytes moved so far, modulo 2^31 (whole: `bytesMoved`); at most every 300 ms unless
  /// forced. The default logs the whole count.
  virtual void bytesTransferred(int32_t n);
  /// File name, bytes, block size and time-out as html and as plain text; at most every 300 ms
  /// unless forced. The default logs the plain text once the session is complete.
  virtual void progressText(std::string html, std::string plain);
  /// In place of `bytesTransferred` or `progressText` when the throttle skipped a report.
  virtual void progressThrottled();

  /// The count of bytes moved that the latest `bytesTransferred` reports, whole: the hook's 32
  /// bits hold it only below 2 GiB.
  const qelm::CFileOffset& bytesMoved() const { return _bytesMoved; }

 protected:
  /// The session record (after `initialize`), for a derived class that looks into the transfer.
  CState& session() { return *_session.get(); }

 private:
  // Transfer set-up and request.
  int setupTransfer(const std::string& server, bool isDownload, bool binary, bool overwrite,
                    int blockSize, int timeoutSeconds, const std::string& folder,
                    const std::string& remoteName, std::string localName);
  int sendRequest(const std::string& server, const std::string& remoteName);
  uint32_t buildRequest(const std::string& remoteName);
  /// The server text as an endpoint (port 69 when it names none), kept as the session's peer.
  /// False when it has no usable host part or its name does not resolve; `systemError` is then
  /// the resolver's code (0 when it was not asked). False with `stopped` set when a signal that
  /// CSignalAbort caught ended the look-up.
  bool resolveServer(const std::string& server, qelm::CEndpoint& endpoint, int& systemError,
                     bool& stopped);

  // The state machine: one dispatcher over the opcodes, handlers, one step that sends.
  bool onPacket(int32_t n);
  bool onOack(int32_t n);
  bool onAck(int32_t n);
  bool onData(int32_t n);
  bool onError(int32_t n);
  /// Whether a datagram of `n` bytes lacks the 4 header bytes its opcode carries; logs it so.
  bool tooShortForHeader(int32_t n);
  /// Its log line.
  void logTooShortForHeader(int32_t n);
  /// Whether the OACK in the packet, `n` bytes, is a byte-for-byte copy of the one accepted.
  bool copyOfAcceptedOack(int32_t n) const;

  // Lines a server can have written as often as it sends a datagram: a copy, a block or ACK out
  // of turn, one too short for its header. Each kind is logged for the first such datagram after
  // each step of progress; the rest are counted, and their number logged when the transfer moves
  // on or ends, so that a server repeating itself cannot fill the user's log.
  enum Repeat { kWrongData, kWrongAck, kTooShort, kOackCopy, kUnexpected, kRepeatKinds };
  /// Counts a datagram of `kind`; true when it is the first since the last progress.
  bool firstSinceProgress(Repeat kind) {
    _repeated = true;
    return _repeats[kind]++ == 0;
  }
  /// At every step of progress and at the end: the counts' lines, then the counts start again.
  void progressed() {
    if (_repeated) tellRepeats();
  }
  void tellRepeats();
  /// A download's answer to a copy of what it acknowledged already, or to a DATA it cannot use:
  /// the last ACK again, and nothing else. False, for the handlers to return: no step, no re-arm.
  bool acknowledgeAgain();
  /// The state step, after every accepted datagram, every time-out and an abort: it does the
  /// sending, and ends the transfer.
  void processState();
  // Its steps; false when the step has ended the transfer.
  /// A waiting state when its time-out has run out: the request's ends the transfer, a block's
  /// or an ACK's makes it go out again (or completes a download whose last ACK is out).
  bool stepTimeOut(const CTimeValue& now);
  bool stepSendAck(const CTimeValue& now);
  bool stepSendData(const CTimeValue& now);
  void stepSendError();
  void stepComplete();

  bool sendData();
  bool sendAck();
  void sendErrorPacket(int code, const std::string& text);
  void removePartialFile();

  /// A failed write of the download's file: the step sends the ERROR with the mapped code.
  void writeFailed(qelm::CException& e);
  /// Ends the transfer for a reason of this side once its request has gone: the next state step
  /// sends the server one ERROR with `tftpCode` and the message (RFC 1350: else the server sends
  /// its packet again until its own time-out, and may hold the file meanwhile), removes a
  /// download's unfinished file, and ends with `result` and the message, followed by " (" the
  /// system's text for the error ")" when that is not 0. Handlers that call it return true, so
  /// that the step runs.
  void endHere(int result, int tftpCode, std::string message, int systemError);

  // Socket, timer and outcome.
  bool openSocket();
  void closeSocket();
  bool sendPacket(const qelm::CEndpoint& endpoint, uint32_t n);
  ssize_t receivePacket(qelm::CEndpoint& sender);
  /// A receive that failed with the system's `code`: 0 for a temporary error; otherwise the
  /// transfer ends with kCannotReceive and -1, which ends the registration.
  int receiveFailed(int code);
  bool acceptSender(const qelm::CEndpoint& sender);
  /// The packet just sent (the request, a block, an ACK: not a copy's answer) waits from `now`:
  /// the request for the first reply, a block or ACK as long as its sending's wait
  /// (CTFTPLimits::sendingWait, by the sendings so far).
  void startWait(const CTimeValue& now);
  /// Microseconds until that wait runs out at `now`; 0 once it has.
  uint32_t waitLeft(const CTimeValue& now) const;
  void restartTimer();
  void scheduleTimer(uint32_t microseconds);
  void cancelTimer();
  /// The clock read once per event: the first reading within handle_input, handle_timeout or
  /// abort serves the rest of it (the state step takes a fresh one); outside them, a fresh one.
  const CTimeValue& currentTime();
  void stop();
  /// Ends the transfer with `code`: the result, then `transferError` with the message, followed
  /// by " (" the system's text for `systemError` ")" when that is not 0.
  void fail(int code, std::string message, int systemError);
  void closeFile();
  bool progressDue(CTimeValue& stamp);
  void reportBytes(bool force);
  void reportProgress(bool force);
  /// `progressText` with the session's file name, bytes, block size and time-out.
  void reportProgressText();
  void log(int32_t severity, const qelm::CMessage& message);

  // Marks one reactor event (or an abort) for currentTime.
  class EventClock {
   public:
    explicit EventClock(CTFTPClient& engine) : _engine(engine), _outer(engine._inEvent) {
      _engine._inEvent = true;
    }
    ~EventClock() {
      _engine._inEvent = _outer;
      if (!_outer) _engine._haveEventTime = false;
    }
    EventClock(const EventClock&) = delete;
    EventClock& operator=(const EventClock&) = delete;

   private:
    CTFTPClient& _engine;
    bool _outer;
  };

  CClientController* _controller;  // kept for the process, never freed here
  CTFTPFDManager _files;
  CBlockWriter _writer{_files};               // a download's blocks into its file
  CBlockReader<CTFTPPacket> _reader{_files};  // an upload's blocks from its file

  ACE_Reactor* _reactor;  // given, or made and kept for the process
  CStatePtr _session;     // null until initialize
  CTFTPPacket _packet;    // every datagram in and out
  long _timerId = -1;    // -1: no timer pending
  CTimeValue _waitEnd;   // when the wait of the packet last sent runs out (startWait)
  CTimeValue _timerDue;  // when the queued timer fires (at or before _waitEnd)
  CTimeValue _eventTime;
  bool _haveEventTime = false;
  bool _inEvent = false;
  int32_t _result = -1;
  qelm::CSockDgram _socket;
  bool _optionsEnabled = true;

  // Per transfer.
  bool _peerSettled = false;  // the server's transfer port is known
  bool _sizeKnown = false;    // an upload's size, in the session's tsize, could be had
  int32_t _endResult = -1;    // the result of an end here (endHere), once the ERROR has gone
  qelm::CFileOffset _bytesMoved;  // the whole count of the latest byte report
  std::vector<unsigned char> _acceptedOack;  // the OACK the transfer took, as it came
  uint32_t _repeats[kRepeatKinds] = {};      // of each kind since the last progress
  bool _repeated = false;                    // any of them is not 0
  qelm::CEndpoint _sender;    // scratch for every receive
};
