/*
 * Builds the controller's parts in a fixed order. The destructor and a failing constructor tear
 * them down through one release routine.
 */
#include "extended/CClientController.h"

#include "exp_eval/CExpEval.h"
#include "extended/CConfig.h"
#include "extended/CConfigNames.h"
#include "extended/CSyncLog.h"

#include "QelmBuildId.h"

CClientController::CClientController() {
  try {
    _log = new CSyncLog(this, "tftpclient");
    _configNames = new qelm::CConfigNames();
    _config = new qelm::CConfig("1.0", buildId(), ".");
    _expEval = new qelm::CExpEval(this);
    getTaskRegistry()->registerTask("master");
    _config->set(qelm::CConfigNames::systemLogTargets(), "null");
    _log->open();
  } catch (...) {
    _release();
    throw;
  }
}

CClientController::~CClientController() { _release(); }

std::string CClientController::applicationName() const { return "TFTP Client"; }

const char* CClientController::buildId() { return QELM_BUILD_ID; }

void CClientController::_release() {
  delete _configNames;
  _configNames = nullptr;
  // The pointer type does not own the configuration, so the raw pointer is taken out and the
  // pointer cleared before the delete.
  qelm::CConfig* config = _config.get();
  _config = static_cast<qelm::CConfig*>(nullptr);
  delete config;
  delete _expEval;
  _expEval = nullptr;
  delete _log;
  _log = nullptr;
}
