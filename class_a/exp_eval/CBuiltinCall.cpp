/*
 * Reads a built-in's arguments off the back of the caller's list and throws its failures with
 * origin "static", no object and error code zero.
 */
#include "exp_eval/CBuiltinCall.h"

namespace qelm {

CBuiltinCall::CBuiltinCall(const CThrowSite& site, const char* word, CMultiVariant& arguments)
    : _site(site), _word(word), _arguments(arguments) {}

CVariant CBuiltinCall::next(const char* module) {
  if (_arguments.empty()) fail(CMessage("Not enough arguments.", module));
  // Copied before the pop removes the back element.
  CVariant argument(_arguments.back());
  _arguments.pop_back();
  return argument;
}

void CBuiltinCall::end(const char* module) {
  if (!_arguments.empty()) fail(CMessage("Too many arguments.", module));
}

void CBuiltinCall::fail(const CMessage& reason) const {
  // The headline takes the reason's module word, so a "tftp_client" reason gives a "tftp_client"
  // headline.
  const CMessage headline(std::string("Failed to execute function $") + _word + "().",
                          reason.module().c_str());
  throwException(_site, "static", nullptr, 0, CException::severityError, headline, reason);
}

CVariant stringFromText(const std::string& text) {
  CVariant value(static_cast<int>(CVariantType::kString));
  value.set(text);
  return value;
}

// Goes through uint32_t so only the low bits survive: 4294967295 gives -1.
int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace qelm
