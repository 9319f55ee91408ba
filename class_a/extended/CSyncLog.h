// The log that does all its work on the calling thread under one recursive mutex, held through
// every target's output (so a line is never interleaved with another of the same log). A target
// that fails is disabled and its exception goes, through the thread's exception facade, to the
// targets still enabled.
#pragma once

#include <cstdint>
#include <string>

#include "extended/CLog.h"
#include "standard/CMutex.h"

class CLogTLS;
class CMasterController;

class CSyncLog : public CLog {
 public:
  /// No targets, mask "all", facility 0, both flags false until the first `open`.
  CSyncLog(CMasterController* controller, const std::string& name);
  /// Deletes the registry and with it the managed targets.
  ~CSyncLog() override;
  CSyncLog(const CSyncLog&) = delete;
  CSyncLog& operator=(const CSyncLog&) = delete;

  /// Facility from "system.log.facility" (default "daemon"), mask from "system.log.levels"
  /// (default "error,warning,info,audit,debug"), managed targets made anew from the kinds of
  /// "system.log.targets" (default "stdout,eventlog"), each configured with
  /// "system.log.target.<name>"; a target whose setting fails stays, disabled. Without any target
  /// a "stdout" one is made. Announces every target at debug severity.
  /// Throws the severity-mask parser's exception for an unknown level (the facility is then the
  /// new one; mask, targets and flags stay) and a failure to read a target's setting.
  void open() override;
  /// The description of every kind that has one: "eventlog", "file", "null", "rsyslog" and
  /// "stdout" ("syslog", the event log's other name, has none).
  qelm::CStringMap targetDescriptions() const override;
  /// Each exception passing the mask is written as headline " (" reason ")" with its severity
  /// and the headline's module word; the reason is translated only without a system error code.
  void logExceptions(const qelm::CIExceptionFacade::Stack& stack) override;
  /// Translates a copy of the message through the controller's catalogue, formats it, appends
  /// " (" system error text ")." for a non-zero code and writes it to the enabled targets in
  /// ascending name order. A message outside the mask costs one copy and nothing else.
  void log(int32_t severity, const qelm::CMessage& message, int32_t errorCode) override;
  bool isVerbose() const override { return _verbose; }
  bool isDebug() const override { return _debug; }
  std::string name() const override { return _name; }
  /// Takes no lock: must not run while another thread is inside open, log or logExceptions.
  void registerTarget(qelm::CLogTarget* target) override;
  /// As the registry's deregisterTarget; takes no lock either.
  void deregisterTarget(qelm::CLogTarget* target) override;

  CMasterController* getController() const { return _controller; }
  CLogTLS* logTLS() const { return _tls; }

 private:
  /// A new target named after its kind (one of `qelm::logTargetKinds`, compared
  /// case-sensitively), or null for any other kind.
  qelm::CLogTarget* _createTarget(const std::string& kind) const;
  void _output(qelm::CLogTarget* target, uint32_t threadId, const std::string& threadName,
               const std::string& module, int32_t severity, int32_t messageNumber,
               int32_t reasonNumber, const std::string& text);
  void _translate(qelm::CMessage& message) const;

  CMasterController* _controller;  // not owned
  CLogTLS* _tls;                   // owned
  bool _verbose = false;
  bool _debug = false;
  std::string _name;
  qelm::CMutex _lock;
};
