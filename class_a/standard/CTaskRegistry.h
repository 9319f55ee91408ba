// Names threads: the calling thread's id to a task name. Takes no lock of its own; the controller
// reaches it through a shared pointer whose method lock serialises each call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"

class CTaskRegistry {
 public:
  CTaskRegistry() = default;
  virtual ~CTaskRegistry() = default;

  /// Names the calling thread. Throws "Task already registered." when it has a name (kept).
  void registerTask(const std::string& name);
  /// Removes the calling thread's name. Throws "Task not registered." when it has none.
  void deregisterTask();
  /// The name registered for `threadId`, or "unregistered-task".
  std::string taskName(uint32_t threadId) const;

 private:
  std::map<uint32_t, std::string> _tasks;
};

/// The controller's registry as it hands it out: owned, counted across threads, one call at a
/// time through the method lock.
using CTaskRegistryPtr =
    qelm::CGeneralPtr<CTaskRegistry, qelm::CMTOwnerPolicy, qelm::CMethodLockPolicy,
                      qelm::CNoObjectLockPolicy, qelm::CConstructorDeepCopyPolicy, qelm::CLockProxy,
                      qelm::CWordTftpClient>;
