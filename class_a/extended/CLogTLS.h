// The log's target registry: targets by name (one per name, walked in ascending byte order) with
// the facility, log name and severity mask handed to every output. Managed targets belong to the
// registry (shared with the registries it was assigned to); unmanaged ones to whoever registered
// them. No lock: the log serialises its use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "extended/CLogFacility.h"

namespace qelm {
class CLogTarget;
}
class CMasterController;

class CLogTLS {
 public:
  using Targets = std::map<std::string, qelm::CLogTarget*>;

  /// No targets; mask "all".
  CLogTLS(CMasterController* controller, const std::string& name, int32_t facility);
  /// Deletes the managed targets; unmanaged ones are not touched.
  virtual ~CLogTLS();
  CLogTLS(const CLogTLS&) = delete;
  /// Drops this registry's managed targets, then adds every entry of `other` whose name is not
  /// present. Facility, mask, log name and controller stay. A managed target then belongs to
  /// both registries and is deleted once, by the last one that drops it.
  CLogTLS& operator=(const CLogTLS& other);

  /// Sets the target's managed flag and files it under its name. A managed target that the entry
  /// held before is dropped (deleted unless another registry still holds it). A managed target
  /// belongs to the registry from the call on, also when the call throws (std::bad_alloc): the
  /// caller never deletes it. Throws "Failed to register log target." / "Invalid target." for
  /// null.
  void registerTarget(qelm::CLogTarget* target, bool managed);
  /// Removes the entry under the target's name when it holds this very target; otherwise nothing
  /// changes. Throws "Failed to deregister log target '%1'." / "Invalid or unmanaged target."
  /// for a managed target or null, leaving the table as it was.
  void deregisterTarget(qelm::CLogTarget* target);
  /// Removes every managed target and deletes it unless another registry still holds it;
  /// unmanaged entries stay.
  void clearOwnedTargets();

  int32_t severityMask() const { return _mask; }
  void setSeverityMask(int32_t mask) { _mask = mask; }
  CLogFacility facility() const { return _facility; }
  void setFacility(const CLogFacility& facility) { _facility = facility; }
  const Targets& targets() const { return _targets; }
  std::string name() const { return _name; }

 private:
  [[maybe_unused]] CMasterController* _controller;  // not owned
  Targets _targets;
  // This registry's shares of its managed targets; a target is deleted with its last share.
  std::map<const qelm::CLogTarget*, std::shared_ptr<qelm::CLogTarget>> _owned;
  CLogFacility _facility;
  std::string _name;
  int32_t _mask;
};
