// Test-only log targets: one that records every output, and can be told to fail on some of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "standard/CLogTarget.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"

namespace logtest {

// Holds one call to `output`, with its arguments kept as passed and the fields in parameter order.
struct Output {
  std::string host;
  std::string log;
  uint32_t threadId;
  std::string threadName;
  std::string module;
  int32_t facility;
  int32_t severity;
  int32_t messageNumber;
  int32_t reasonNumber;
  std::string text;
};

class RecordingTarget : public qelm::CLogTarget {
 public:
  /// Fails every output whose text begins with `failPrefix` ("" fails all, null none).
  explicit RecordingTarget(std::string name, const char* failPrefix = nullptr,
                           std::vector<std::string>* journal = nullptr)
      : CLogTarget(std::move(name)), _failPrefix(failPrefix), _journal(journal) {}

  void reconfigure(std::string setting) override { settings.push_back(setting); }

  void output(std::string host, std::string log, uint32_t threadId, std::string threadName,
              std::string module, int32_t facility, int32_t severity, int32_t messageNumber,
              int32_t reasonNumber, std::string text) override {
    // Recording and journaling come before the throw, so an output that fails is still recorded.
    outputs.push_back(Output{host, log, threadId, threadName, module, facility, severity,
                             messageNumber, reasonNumber, text});
    if (_journal != nullptr) _journal->push_back(name() + ": " + text);
    // `rfind` at position 0 matches only at the start, so this is a prefix test. With prefix
    // "bad", "bad disk" throws but "a bad disk" does not.
    if (_failPrefix == nullptr || text.rfind(_failPrefix, 0) != 0) return;
    QELM_THROW("RecordingTarget::output", qelm::CMessage("Cannot write to target '%1'.") << name(),
               qelm::CMessage("Disk full."));
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    for (const Output& o : outputs) all.push_back(o.text);
    return all;
  }

  std::vector<Output> outputs;
  std::vector<std::string> settings;

 private:
  // Not owned; a non-null string must outlive the target.
  const char* _failPrefix;
  // Not owned and may be shared by several targets, so a test sees their outputs interleaved in
  // call order, each entry as "name: text".
  std::vector<std::string>* _journal;
};

}  // namespace logtest
