// The log's interface: the system's one channel for diagnostic messages and caught exceptions.
#pragma once

#include <cstdint>
#include <string>

#include "standard/CIExceptionFacade.h"
#include "standard/CMessage.h"
#include "standard/CStringMap.h"

namespace qelm {
class CLogTarget;
}

class CLog {
 public:
  virtual ~CLog();

  /// Reads targets, levels and facility from the controller's configuration and rebuilds the
  /// managed targets.
  virtual void open() = 0;
  /// Target kind to description.
  virtual qelm::CStringMap targetDescriptions() const = 0;
  /// Writes every exception of the stack (oldest first) whose severity passes the mask.
  virtual void logExceptions(const qelm::CIExceptionFacade::Stack& stack) = 0;
  /// Writes the message when `severity` shares a bit with the mask; a non-zero `errorCode`
  /// appends the system's text for it.
  virtual void log(int32_t severity, const qelm::CMessage& message, int32_t errorCode) = 0;
  virtual bool isVerbose() const = 0;
  virtual bool isDebug() const = 0;
  virtual std::string name() const = 0;
  /// Adds a target that the caller keeps owning.
  virtual void registerTarget(qelm::CLogTarget* target) = 0;
  virtual void deregisterTarget(qelm::CLogTarget* target) = 0;
};
