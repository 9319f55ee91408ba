#include "standard/CLogTarget.h"

#include <utility>

namespace qelm {

CLogTarget::CLogTarget(std::string name) : _name(std::move(name)) {}

CLogTarget::~CLogTarget() = default;

}  // namespace qelm
