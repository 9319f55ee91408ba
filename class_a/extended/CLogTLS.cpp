/*
 * Keeps log targets in a map keyed by name, and tracks managed ones through shared pointers in
 * _owned. Registries joined by assignment therefore share each managed target, and the last share
 * deletes it. registerTarget files a target and replaces any entry of the same name. Assignment
 * and clearOwnedTargets remove managed entries from both maps together.
 */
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
  // Without the count check, emplace could build a second share for a pointer already held and
  // then discard it, running the deleter on a live target.
  if (managed && _owned.count(target) == 0) {
    // A target whose owner takes it back (registers it unmanaged) is not deleted with the share.
    _owned.emplace(target, std::shared_ptr<qelm::CLogTarget>(target, [](qelm::CLogTarget* t) {
                     if (t->isManaged()) delete t;
                   }));
  }
  qelm::CLogTarget*& entry = _targets[target->name()];
  // Nothing would reach a replaced managed target again, neither to write nor to delete it.
  if (entry != nullptr && entry != target) _owned.erase(entry);
  entry = target;
}

CLogTLS& CLogTLS::operator=(const CLogTLS& other) {
  if (&other == this) return *this;
  // Managed entries go first, so their names are free to take the other registry's targets below.
  clearOwnedTargets();
  for (const auto& entry : other._targets) {
    // A name that is still present here is held by an unmanaged target, which stays.
    if (_targets.count(entry.first) != 0) continue;
    _targets.emplace(entry.first, entry.second);
    const auto share = other._owned.find(entry.second);
    if (share != other._owned.end()) _owned.emplace(share->first, share->second);
  }
  return *this;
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
    // The pointer is kept only as the key into _owned; erase moves the iterator on before dropping
    // the share can delete the target.
    const qelm::CLogTarget* doomed = it->second;
    it = _targets.erase(it);
    _owned.erase(doomed);
  }
}
