/*
 * Implements a log that does all its work synchronously on the caller's thread. open reads the
 * facility, severity levels and target kinds from the controller's configuration. It then rebuilds
 * the managed targets in the CLogTLS registry and announces each target through the controller's
 * log. log and logExceptions filter by the registry's mask, translate through the controller's
 * message catalogue and hand each line to every enabled target through _output. When a target
 * throws, _output disables it, passes the exception to the exception facade and flushes it. That
 * flush re-enters the log from inside a write loop, which is why every entry point takes the same
 * lock.
 */
#include "extended/CSyncLog.h"

#include "extended/CConfig.h"
#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CLogTLS.h"
#include "extended/CMasterController.h"
#include "extended/LogTargetKinds.h"
#include "platform/Thread.h"
#include "standard/CException.h"
#include "standard/CGuard.h"
#include "standard/CStdOutTarget.h"
#include "standard/qelm_text.h"

#include <memory>

using qelm::CException;
using qelm::CMessage;

namespace {

// Fallbacks used when a setting is absent or the configuration cannot be read.
const char kDefaultFacility[] = "daemon";
const char kDefaultLevels[] = "error,warning,info,audit,debug";
const char kDefaultTargets[] = "stdout,eventlog";

}  // namespace

CSyncLog::CSyncLog(CMasterController* controller, const std::string& name)
    : _controller(controller), _tls(new CLogTLS(controller, name, 0)), _name(name) {}

CSyncLog::~CSyncLog() { delete _tls; }

void CSyncLog::open() {
  qelm::CGuard<qelm::CMutex> guard(_lock);
  std::string facility = kDefaultFacility;
  std::string levels = kDefaultLevels;
  std::string targets = kDefaultTargets;
  // Any CException while reading resets all three values, so a partly read configuration is never
  // mixed with defaults.
  try {
    qelm::CConfigPtr config = _controller->config();
    facility = config->valueOr(qelm::CConfigNames::systemLogFacility(), kDefaultFacility);
    levels = config->valueOr(qelm::CConfigNames::systemLogLevels(), kDefaultLevels);
    targets = config->valueOr(qelm::CConfigNames::systemLogTargets(), kDefaultTargets);
  } catch (const CException&) {
    facility = kDefaultFacility;
    levels = kDefaultLevels;
    targets = kDefaultTargets;
  }
  // The facility is applied before the mask is parsed. An unknown level makes severityMask throw
  // here, after the facility has changed but before the mask, the targets or the flags have.
  _tls->setFacility(CLogFacility(facility));
  const int32_t mask = CException::severityMask(levels);
  _tls->setSeverityMask(mask);
  // Only managed targets are removed. Targets registered from outside, such as test recorders,
  // stay registered across reopening.
  _tls->clearOwnedTargets();

  // Records each new target's setting for the announcements below.
  qelm::CStringMap settings(false);
  std::string piece;
  // Comma-separated kinds with blanks trimmed. Empty pieces and unknown kinds make no target. For
  // example, "bogus,,null" yields only "null".
  while (next_token(targets, ',', piece)) {
    trim_left(piece, ' ');
    trim_right(piece, ' ');
    std::unique_ptr<qelm::CLogTarget> target(_createTarget(piece));
    if (target == nullptr) continue;
    // The setting key is the prefix plus the target's name. The read is outside any try here, so a
    // configuration failure propagates out of open.
    const std::string setting = _controller->config()->valueOr(
        qelm::kLogTargetSettingPrefix + target->name(), std::string());
    settings[target->name()] = setting;
    // A target whose setting is rejected is kept but disabled, so the announcement below can
    // report the failure.
    try {
      target->reconfigure(setting);
      target->setEnabled(true);
    } catch (const CException&) {
      target->setEnabled(false);
    }
    // A managed target is the registry's from the call on, also when the call runs out of
    // memory and throws: it is never deleted here as well.
    _tls->registerTarget(target.release(), true);
  }
  // The fallback is made only when the registry is entirely empty. A remaining unmanaged target
  // therefore prevents it.
  if (_tls->targets().empty()) {
    std::unique_ptr<qelm::CLogTarget> fallback(new qelm::CStdOutTarget("stdout"));
    fallback->reconfigure(std::string());
    fallback->setEnabled(true);
    settings[fallback->name()] = std::string();
    _tls->registerTarget(fallback.release(), true);
  }

  // The registry is iterated in ascending name order. An unmanaged target has no entry in
  // settings, so it is announced with an empty setting.
  for (const auto& entry : _tls->targets()) {
    CMessage line(entry.second->isEnabled()
                      ? "Configuring log target '%1' with setting '%2'."
                      : "Failed to configure log target '%1' with setting '%2'. This target is "
                        "disabled.");
    line << entry.first << settings.value(entry.first);
    // Goes through the controller's log at debug severity, so the announcements are dropped when
    // the new mask lacks the debug bit.
    _controller->log()->log(CException::severityDebug, line, 0);
  }
  // The flags follow the new mask and are set only once everything above has succeeded.
  _verbose = (mask & CException::severityVerbose) != 0;
  _debug = (mask & CException::severityDebug) != 0;
}

// Kinds without a description, such as "syslog", are left out. The map lists names in ascending
// order.
qelm::CStringMap CSyncLog::targetDescriptions() const {
  qelm::CStringMap descriptions(false);
  for (const qelm::LogTargetKind& kind : qelm::logTargetKinds()) {
    if (kind.description != nullptr) descriptions[kind.name] = kind.description;
  }
  return descriptions;
}

void CSyncLog::logExceptions(const qelm::CIExceptionFacade::Stack& stack) {
  qelm::CGuard<qelm::CMutex> guard(_lock);
  // A failing target flushes the thread's facade from inside this loop; walking a copy keeps
  // every exception alive whatever happens to the caller's list meanwhile.
  const qelm::CIExceptionFacade::Stack entries(stack);
  // The thread id and its task name are looked up once per call and shared by every line.
  const uint32_t threadId = qelm::platform::currentThreadId();
  const std::string threadName = _controller->getTaskRegistry()->taskName(threadId);
  for (const qelm::CExceptionPtr& entry : entries) {
    if (entry.isNull()) continue;
    const CException& e = *entry.get();
    // An exception passes when its severity shares at least one bit with the mask; severity 0
    // never passes.
    if ((e.severity() & _tls->severityMask()) == 0) continue;
    CMessage headline(e.message());
    _translate(headline);
    CMessage reason(e.reason());
    // A reason filled from the system's error text is no catalogue template.
    if (e.errorCode() == 0) _translate(reason);
    // The headline and the reason are joined as "headline (reason)", and the reason keeps its
    // brackets even when it is empty.
    std::string text = headline.format();
    text += " (" + reason.format() + ")";
    for (const auto& target : _tls->targets()) {
      // Disabled targets are skipped, including one disabled by a failure earlier in this same
      // loop.
      if (!target.second->isEnabled()) continue;
      _output(target.second, threadId, threadName, headline.module(), e.severity(), headline.id(),
              reason.id(), text);
    }
  }
}

void CSyncLog::log(int32_t severity, const CMessage& message, int32_t errorCode) {
  qelm::CGuard<qelm::CMutex> guard(_lock);
  CMessage copy(message);
  // The mask test is a bitwise AND, so one shared bit is enough.
  if ((severity & _tls->severityMask()) == 0) return;
  _translate(copy);
  std::string text = copy.format();
  // For example, EACCES gives "Sent 7 blocks. (Permission denied).", and an unknown code gives the
  // system's text for it.
  if (errorCode != 0) text += " (" + CException::systemErrorText(errorCode) + ").";
  const uint32_t threadId = qelm::platform::currentThreadId();
  const std::string threadName = _controller->getTaskRegistry()->taskName(threadId);
  for (const auto& target : _tls->targets()) {
    if (!target.second->isEnabled()) continue;
    _output(target.second, threadId, threadName, copy.module(), severity, copy.id(), 0, text);
  }
}

// Registered unmanaged: open never deletes or reconfigures it, and the caller keeps ownership.
void CSyncLog::registerTarget(qelm::CLogTarget* target) { _tls->registerTarget(target, false); }

void CSyncLog::deregisterTarget(qelm::CLogTarget* target) { _tls->deregisterTarget(target); }

// Returns null for an unknown kind, which open skips. The new target takes its name from the kind
// entry.
qelm::CLogTarget* CSyncLog::_createTarget(const std::string& kind) const {
  const qelm::LogTargetKind* found = qelm::findLogTargetKind(kind);
  return found != nullptr ? found->make(_controller, found->name) : nullptr;
}

void CSyncLog::_output(qelm::CLogTarget* target, uint32_t threadId, const std::string& threadName,
                       const std::string& module, int32_t severity, int32_t messageNumber,
                       int32_t reasonNumber, const std::string& text) {
  // Passes the host name, the log's name and its facility number along with the line's own values.
  try {
    target->output(_controller->hostName(), _tls->name(), threadId, threadName, module,
                   _tls->facility().type(), severity, messageNumber, reasonNumber, text);
  } catch (CException& e) {
    // The target is disabled before the flush, so the report of its failure cannot go back to it.
    // The flush sends the report to the remaining targets at once, ahead of the rest of the
    // current line.
    target->setEnabled(false);
    CExceptionFacade* facade = _controller->getExceptionFacade();
    e.notify(facade);
    facade->flush();
  }
}

// Rewrites the message in place when the catalogue knows its template for the current locale;
// otherwise it is left as it is.
void CSyncLog::_translate(CMessage& message) const {
  _controller->messageCatalog().translate(message);
}
