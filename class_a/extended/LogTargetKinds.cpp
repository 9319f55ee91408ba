/*
 * Builds the one table of log target kinds and looks kinds up by exact name. Each row pairs a
 * kind's word and its descriptions with a factory function. Most rows use the template `make`,
 * which ignores the controller and passes only the name to the target's constructor. The file row
 * instead goes through `makeFile`, which also hands over the controller's evaluator.
 */
#include "extended/LogTargetKinds.h"

#include "extended/CExtFileTarget.h"
#include "extended/CMasterController.h"
#include "standard/CLocalSyslogTarget.h"
#include "standard/CNullTarget.h"
#include "standard/CRemoteSyslogTarget.h"
#include "standard/CStdOutTarget.h"

namespace qelm {
namespace {

// Shared factory for kinds whose constructor takes only the name; its signature matches
// `LogTargetKind::make`, so its address fits a row.
template <class Target>
CLogTarget* make(CMasterController* /*controller*/, const char* name) {
  return new Target(name);
}

// The file target's name may be an expression: it is bound to the controller's evaluator.
CLogTarget* makeFile(CMasterController* controller, const char* name) {
  // Dereferences `controller`, so this row needs a non-null controller, unlike the others.
  return new CExtFileTarget(controller->expEval(), name);
}

}  // namespace

const std::vector<LogTargetKind>& logTargetKinds() {
  // The table is built once, on first call, and lives for the whole program, so the pointers
  // `findLogTargetKind` returns stay valid. Rows stay in ascending name order, and "syslog" reuses
  // the event log's factory.
  static const std::vector<LogTargetKind> kinds = {
      {"eventlog", "Forwards log messages to the operating system's local event log",
       "string - When the 'eventlog' log target is active, this setting specifies options for "
       "logging to the local system event log. There are currently no options.",
       &make<CLocalSyslogTarget>},
      {"file", "Writes log messages to a file",
       "string - When the 'file' log target is active, this setting specifies a file name where "
       "log messages will be written.",
       &makeFile},
      {"null", "A log target that discards all messages it receives", nullptr,
       &make<CNullTarget>},
      {"rsyslog", "Forwards messages across the network to a remote syslog server",
       "string - When the 'rsyslog' log target is active, this setting specifies a remote syslog "
       "server ip:port.",
       &make<CRemoteSyslogTarget>},
      {"stdout", "Displays log messages on the standard output device (stdout)",
       "string - When the 'stdout' log target is active, this setting specifies options for "
       "logging to the terminal.",
       &make<CStdOutTarget>},
      {"syslog", nullptr, nullptr, &make<CLocalSyslogTarget>},
  };
  return kinds;
}

const LogTargetKind* findLogTargetKind(const std::string& name) {
  for (const LogTargetKind& kind : logTargetKinds()) {
    // This is a linear scan with a case-sensitive match of `std::string` against the C string, so
    // "Syslog" finds nothing and the function returns null.
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

}  // namespace qelm
