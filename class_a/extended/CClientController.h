// The TFTP client's controller: creates and owns the log "tftpclient", the key catalogue, the
// in-memory configuration (version "1.0", path ".") and the expression evaluator, names the
// constructing thread "master" and opens the log with the "null" target, so it discards
// everything until the targets change.
#pragma once

#include <cstdint>
#include <string>

#include "extended/CMasterController.h"

class CClientController : public CMasterController {
 public:
  /// Throws what a step throws, after releasing what the earlier steps made.
  CClientController();
  ~CClientController() override;

  qelm::CConfigPtr config() override { return _config; }
  qelm::CConfigPtr* configRef() override { return &_config; }
  CSyncLog* log() override { return _log; }
  CSyncLog** logRef() override { return &_log; }
  /// The evaluator, whose controller is this one.
  qelm::CExpEval* expEval() override { return _expEval; }
  qelm::CExpEval** expEvalRef() override { return &_expEval; }
  qelm::CConfigNames* configNames() override { return _configNames; }
  void* spareObject() override { return nullptr; }
  /// "TFTP Client".
  std::string applicationName() const override;
  int32_t spareValueA() override { return 1; }
  int32_t spareValueB() override { return 1; }
  int32_t spareValueC() override { return 1; }
  int32_t spareValueD() override { return 1; }

  /// Seven lower-case hexadecimal digits naming the build; the configuration's build text.
  static const char* buildId();

 private:
  void _release();

  CSyncLog* _log = nullptr;                    // owned
  qelm::CConfigNames* _configNames = nullptr;  // owned
  qelm::CConfigPtr _config;                    // the configuration is owned, the pointer does not
  qelm::CExpEval* _expEval = nullptr;          // owned
};
