/*
 * Maps thread ids to task names, keyed by the calling thread on register and deregister and by an
 * explicit id on lookup. A duplicate registration or a missing entry throws.
 */
#include "standard/CTaskRegistry.h"

#include "platform/Thread.h"
#include "standard/CThrow.h"

using qelm::CMessage;

void CTaskRegistry::registerTask(const std::string& name) {
  const uint32_t id = qelm::platform::currentThreadId();
  // emplace leaves an existing entry untouched, so a second registration fails and the first name
  // stays.
  if (!_tasks.emplace(id, name).second) {
    QELM_THROW("CTaskRegistry::registerTask",
               CMessage("Failed to register thread %1 with name %2 in the task registry.") << id << name,
               CMessage("Task already registered."));
  }
}

void CTaskRegistry::deregisterTask() {
  const uint32_t id = qelm::platform::currentThreadId();
  if (_tasks.erase(id) == 0) {
    QELM_THROW("CTaskRegistry::deregisterTask",
               CMessage("Failed to de-register thread %1 from the task registry.") << id,
               CMessage("Task not registered."));
  }
}

std::string CTaskRegistry::taskName(uint32_t threadId) const {
  const auto found = _tasks.find(threadId);
  return found == _tasks.end() ? "unregistered-task" : found->second;
}
