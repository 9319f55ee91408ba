#include "standard/CNullTarget.h"

#include <utility>

namespace qelm {

CNullTarget::CNullTarget(std::string name) : CLogTarget(std::move(name)) {}

CNullTarget::~CNullTarget() = default;

void CNullTarget::reconfigure(std::string /*setting*/) {}

void CNullTarget::output(std::string /*hostName*/, std::string /*logName*/, uint32_t /*threadId*/,
                         std::string /*threadName*/, std::string /*module*/, int32_t /*facility*/,
                         int32_t /*severity*/, int32_t /*messageNumber*/, int32_t /*reasonNumber*/,
                         std::string /*text*/) {}

}  // namespace qelm
