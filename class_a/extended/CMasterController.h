// The application controller: the hub through which every part reaches the configuration, the
// key catalogue, the log, the expression evaluator, the task registry, the calling thread's
// exception facade, the message catalogue and the application's directories. The base owns the
// facades, the registry, the catalogue and the directory caches; a derived controller supplies
// the configuration, the log, the key catalogue and the evaluator.
#pragma once

#include <cstdint>
#include <string>

#include "extended/CConfig.h"
#include "standard/CMessageStore.h"
#include "standard/CMultiPtr.h"
#include "standard/CNRMutex.h"
#include "standard/CTaskRegistry.h"

#include <ace/Manual_Event.h>

namespace qelm {
class CConfigNames;
class CExpEval;
}  // namespace qelm
class CExceptionFacade;
class CSyncLog;

class CMasterController {
 public:
  /// An empty task registry and no facades; host name empty, system index 0.
  CMasterController();
  /// Deletes every thread's facade.
  virtual ~CMasterController();
  CMasterController(const CMasterController&) = delete;
  CMasterController& operator=(const CMasterController&) = delete;

  virtual int32_t spareCode() const { return 7; }
  /// A copy of the configuration pointer: calls through it hold the configuration's method lock.
  virtual qelm::CConfigPtr config() = 0;
  virtual qelm::CConfigPtr* configRef() = 0;
  virtual CSyncLog* log() = 0;
  virtual CSyncLog** logRef() = 0;
  virtual qelm::CExpEval* expEval() = 0;
  virtual qelm::CExpEval** expEvalRef() = 0;
  virtual qelm::CConfigNames* configNames() = 0;
  virtual void* spareObject() = 0;
  virtual std::string applicationName() const = 0;
  /// The calling thread's facade, made on its first call; it lives as long as the controller.
  virtual CExceptionFacade* getExceptionFacade();
  /// A copy of the registry pointer: calls through it hold the registry's method lock.
  virtual CTaskRegistryPtr getTaskRegistry();
  virtual int32_t spareValueA() = 0;
  virtual int32_t spareValueB() = 0;
  virtual int32_t spareValueC() = 0;
  virtual int32_t spareValueD() = 0;

  // Directories. Each is cached by the first call that yields a non-empty text and never
  // refreshed. The caches have no lock: the first calls must not race.

  /// The running program's directory, without a trailing "/"; "" (not cached) when the system
  /// cannot tell.
  virtual std::string getApplicationDir();
  /// "system.storage.path", or the application directory when it is missing or empty.
  virtual std::string getStoragePath();
  /// The application directory followed by "/plugins".
  virtual std::string getPluginDir();
  /// The application directory.
  virtual std::string getSpareDirA();
  /// The application directory.
  virtual std::string getSpareDirB();
  /// With "system.db.path" present (even empty): the application directory, "/" and its value;
  /// otherwise the storage path.
  virtual std::string getDatabasePath();

  /// Empty until the host name is learnt.
  std::string& hostName() { return _hostName; }
  /// The catalogue the log translates through; empty (locale "en_US") until one is loaded.
  qelm::CMessageStore& messageCatalog() { return _messageCatalog; }
  int32_t systemIndex() const { return _systemIndex; }
  /// The log's name, cached on the first call.
  std::string logName();
  /// Opens the log again with the configuration's current settings.
  void reopenLog();
  /// Waits until the controller's event is signalled; it stays signalled (manual reset).
  void waitEvent();
  void signalEvent();

 private:
  ACE_Manual_Event _event;
  std::string _hostName;
  std::string _applicationDir;
  std::string _storagePath;
  std::string _spareDirB;
  std::string _pluginDir;
  std::string _spareDirA;
  std::string _databasePath;
  std::string _logName;
  int32_t _systemIndex = 0;
  qelm::CMessageStore _messageCatalog;
  qelm::CMultiPtr<CExceptionFacade*, qelm::CNRMutex> _facades;
  CTaskRegistryPtr _taskRegistry;
};
