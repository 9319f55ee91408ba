#include "extended/CMasterController.h"

#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CSyncLog.h"

#include <unistd.h>

#include <memory>
#include <vector>

CMasterController::CMasterController()
    : _event(0, USYNC_THREAD), _taskRegistry(new CTaskRegistry()) {}

CMasterController::~CMasterController() {
  while (!_facades.empty()) delete _facades.pop();
}

CExceptionFacade* CMasterController::getExceptionFacade() {
  if (!_facades.exists()) {
    std::unique_ptr<CExceptionFacade> facade(new CExceptionFacade(this));
    _facades.insert(facade.get());
    facade.release();
  }
  return _facades.get();
}

CTaskRegistryPtr CMasterController::getTaskRegistry() { return _taskRegistry; }

std::string CMasterController::getApplicationDir() {
  if (!_applicationDir.empty()) return _applicationDir;
  // Stands in for GetModuleFileNameA of the process's own module.
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::string();
  const std::string path(buffer.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    _applicationDir = path;
  } else {
    _applicationDir = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return _applicationDir;
}

std::string CMasterController::getStoragePath() {
  if (!_storagePath.empty()) return _storagePath;
  _storagePath = config()->valueOr(qelm::CConfigNames::systemStoragePath(), getApplicationDir());
  return _storagePath;
}

std::string CMasterController::getPluginDir() {
  if (!_pluginDir.empty()) return _pluginDir;
  const std::string application = getApplicationDir();
  if (!application.empty()) _pluginDir = application + "/plugins";
  return _pluginDir;
}

std::string CMasterController::getSpareDirA() {
  if (_spareDirA.empty()) _spareDirA = getApplicationDir();
  return _spareDirA;
}

std::string CMasterController::getSpareDirB() {
  if (_spareDirB.empty()) _spareDirB = getApplicationDir();
  return _spareDirB;
}

std::string CMasterController::getDatabasePath() {
  if (!_databasePath.empty()) return _databasePath;
  qelm::CConfigPtr configuration = config();
  const std::string key = qelm::CConfigNames::systemDbPath();
  // The value is always taken relative to the application directory.
  if (configuration->contains(key)) {
    _databasePath = getApplicationDir() + "/" + configuration->value(key);
  } else {
    _databasePath = getStoragePath();
  }
  return _databasePath;
}

std::string CMasterController::logName() {
  if (_logName.empty()) _logName = log()->name();
  return _logName;
}

void CMasterController::reopenLog() { log()->open(); }

void CMasterController::waitEvent() { _event.wait(); }

void CMasterController::signalEvent() { _event.signal(); }
