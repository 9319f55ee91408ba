// The kinds of log target that "system.log.targets" names: one row per kind with the target it
// makes, the description the log gives it and the key catalogue's description of its setting.
// The log's factory, the log's descriptions and the key catalogue all read this one table.
#pragma once

#include <string>
#include <vector>

class CMasterController;

namespace qelm {

class CLogTarget;

/// A target's setting lives under this prefix followed by the target's name.
constexpr char kLogTargetSettingPrefix[] = "system.log.target.";

struct LogTargetKind {
  /// The kind's word, compared case-sensitively; a new target is named after it.
  const char* name;
  /// What the log's target descriptions say of the kind; null for none ("syslog", the event
  /// log's other name).
  const char* description;
  /// The key catalogue's description of kLogTargetSettingPrefix + name; null: no known key.
  const char* settingDescription;
  /// A new, enabled and managed target of this kind named `name`, for the controller's log.
  CLogTarget* (*make)(CMasterController* controller, const char* name);
};

/// Every kind, in ascending order of name.
const std::vector<LogTargetKind>& logTargetKinds();
/// The kind whose name is exactly `name`, or null.
const LogTargetKind* findLogTargetKind(const std::string& name);

}  // namespace qelm
