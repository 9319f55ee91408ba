/*
 * Log target that writes each message to standard output. reconfigure switches raw mode on or off;
 * in raw mode output writes only the text, otherwise it writes the bracketed line that `line`
 * builds. Host, log name, facility and the message and reason numbers are ignored.
 */
#include "standard/CStdOutTarget.h"

#include "standard/CException.h"
#include "standard/CTimeT.h"
#include "standard/qelm_text.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <utility>

namespace qelm {

CStdOutTarget::CStdOutTarget(std::string name) : CLogTarget(std::move(name)) {}

CStdOutTarget::~CStdOutTarget() = default;

// Any other setting turns raw mode off, for example "raw=false" or "raw=true,x".
void CStdOutTarget::reconfigure(std::string setting) { _raw = equal_nocase(setting, "raw=true"); }

void CStdOutTarget::output(std::string /*hostName*/, std::string /*logName*/, uint32_t threadId,
                           std::string threadName, std::string module, int32_t /*facility*/,
                           int32_t severity, int32_t /*messageNumber*/, int32_t /*reasonNumber*/,
                           std::string text) {
  if (_raw) {
    // std::endl writes the line end and flushes the stream.
    std::cout << text << std::endl;
    return;
  }
  std::cout << line(severity, threadName, threadId, module, text) << std::endl;
}

std::string CStdOutTarget::line(int32_t severity, const std::string& threadName, uint32_t threadId,
                                const std::string& module, const std::string& text,
                                const CTimeT& time) {
  char id[16];
  // 16 bytes hold "0x", up to 8 hex digits and the terminator; for example, id 255 is written as
  // "0xff".
  std::snprintf(id, sizeof id, "0x%" PRIx32, threadId);
  return "[" + CException::severityText(severity) + "] [" + shownTime(time, Stamp::kDateTime) +
         "] [" + threadName + "] [" + id + "] [" + module + "] " + text;
}

}  // namespace qelm
