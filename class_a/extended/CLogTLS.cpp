#include "extended/CLogTLS.h"

#include "standard/CException.h"
#include "standard/CLogTarget.h"
#include "standard/CThrow.h"

using qelm::CMessage;

CLogTLS::CLogTLS(CMasterController* controller, const std::string& name, int32_t facility)
    : _controller(controller),
      _facility(facility),
      _name(name),
      _mask(qelm::CException::severityMask("all")) {}

CLogTLS::~CLogTLS() { clearOwnedTargets(); }

void CLogTLS::registerTarget(qelm::CLogTarget* target, bool managed) {
  if (target == nullptr) {
    QELM_THROW("CLogTLS::registerTarget", CMessage("Failed to register log target."),
               CMessage("Invalid target."));
  }
  target->setManaged(managed);
  qelm::CLogTarget*& entry = _targets[target->name()];
  // Nothing would reach a replaced managed target again, neither to write nor to delete it.
  if (entry != nullptr && entry != target && entry->isManaged()) delete entry;
  entry = target;
}

void CLogTLS::deregisterTarget(qelm::CLogTarget* target) {
  if (target == nullptr || target->isManaged()) {
    QELM_THROW("CLogTLS::deregisterTarget",
               CMessage("Failed to deregister log target '%1'.")
                   << (target == nullptr ? std::string("<none>") : target->name()),
               CMessage("Invalid or unmanaged target."));
  }
  // Another target of the same name keeps its entry.
  const auto found = _targets.find(target->name());
  if (found == _targets.end() || found->second != target) return;
  _targets.erase(found);
}

void CLogTLS::clearOwnedTargets() {
  for (auto it = _targets.begin(); it != _targets.end();) {
    if (!it->second->isManaged()) {
      ++it;
      continue;
    }
    qelm::CLogTarget* doomed = it->second;
    it = _targets.erase(it);
    delete doomed;
  }
}
