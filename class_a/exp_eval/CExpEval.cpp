#include "exp_eval/CExpEval.h"

#include "standard/CThrow.h"

namespace qelm {

namespace {

struct Builtin {
  const char* name;
  CExpEval::Callback callback;
};

// Registered in this order.
const Builtin kBuiltins[] = {
    {"COND", &CExpEval::_cond},
    {"UCASE", &CExpEval::_ucase},
    {"LCASE", &CExpEval::_lcase},
    {"BASE64.ENCODE", &CExpEval::_base64Encode},
    {"BASE64.DECODE", &CExpEval::_base64Decode},
    {"ENCRYPT", &CExpEval::_encrypt},
    {"SENCRYPT", &CExpEval::_sencrypt},
    {"DECRYPT", &CExpEval::_decrypt},
    {"SDECRYPT", &CExpEval::_sdecrypt},
    {"MD5", &CExpEval::_md5},
    {"SHA1", &CExpEval::_sha1},
    {"USLEEP", &CExpEval::_usleep},
    {"DATE", &CExpEval::_date},
    {"TIME", &CExpEval::_time},
    {"DAY", &CExpEval::_day},
    {"MONTH", &CExpEval::_month},
    {"YEAR", &CExpEval::_year},
    {"IP", &CExpEval::_ip},
    {"IP.MAP", &CExpEval::_map_address},
    {"IP.UNMAP", &CExpEval::_unmap_address},
    {"BOOL", &CExpEval::_bool},
    {"INT", &CExpEval::_int},
    {"INTEGER", &CExpEval::_int},
    {"MAC", &CExpEval::_bytes},
    {"BYTES", &CExpEval::_bytes},
    {"STR", &CExpEval::_str},
    {"STRING", &CExpEval::_str},
    {"TEXT", &CExpEval::_text},
    {"EVAL", &CExpEval::_eval},
    {"VALUE", &CExpEval::_value},
    {"LEFT", &CExpEval::_left},
    {"MID", &CExpEval::_mid},
    {"RIGHT", &CExpEval::_right},
    {"LEN", &CExpEval::_len},
    {"INSTR", &CExpEval::_instr},
    {"STARTSWITH", &CExpEval::_startswith},
    {"IF", &CExpEval::_if},
    {"PRINT", &CExpEval::_print},
    {"LOG", &CExpEval::_log},
    {"DEFAULT", &CExpEval::_default},
    {"FILE.EXISTS", &CExpEval::_fileExists},
    {"MATCH", &CExpEval::_match},
    {"UNKNOWN", &CExpEval::_unknown},
    {"TIME.UTC", &CExpEval::_timeUTC},
    {"TIME.FORMAT.UTC", &CExpEval::_timeFormatUTC},
    {"TIME.FORMAT.LOCAL", &CExpEval::_timeFormatLocal},
};

}  // namespace

CExpEval::CExpEval(CMasterController* controller) : _controller(controller) {
  // This class's own registration: an override in a derived class is not reached from here.
  for (const Builtin& builtin : kBuiltins) {
    CExpEval::registerFunction(builtin.name, builtin.callback);
  }
}

CExpEval::~CExpEval() = default;

void CExpEval::registerFunction(const std::string& name, Callback function) {
  _functions[name] = function;
}

void CExpEval::callback(CMultiVariant& result, std::string name, CMultiVariant& arguments) {
  const auto entry = _functions.find(name);
  if (entry == _functions.end()) {
    QELM_THROW_STATIC("CExpEval::callback", CMessage("Runtime error."),
                      CMessage("Unknown function '%1'.") << name);
  }
  entry->second(this, result, arguments);
}

std::vector<std::string> CExpEval::functionNames() const {
  std::vector<std::string> names;
  names.reserve(_functions.size());
  for (const auto& entry : _functions) names.push_back(entry.first);
  return names;
}

}  // namespace qelm
