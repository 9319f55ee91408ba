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

// A built-in whose operation this build lacks fails with its own headline.
[[noreturn]] void unavailable(const CThrowSite& site, const char* word) {
  throwException(site, "static", nullptr, 0, CException::severityError,
                 CMessage(std::string("Failed to execute function $") + word + "()."),
                 CMessage("Not available in this build."));
}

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

// The built-in functions follow. Until their operations are built each fails with its own
// headline.

#define QELM_UNAVAILABLE(operation, word)                               \
  void CExpEval::operation(CExpEval*, CMultiVariant&, CMultiVariant&) { \
    unavailable(QELM_SITE("CExpEval::" #operation), word);              \
  }

QELM_UNAVAILABLE(_unknown, "UNKNOWN")
QELM_UNAVAILABLE(_default, "DEFAULT")
QELM_UNAVAILABLE(_cond, "COND")
QELM_UNAVAILABLE(_if, "IF")
QELM_UNAVAILABLE(_eval, "EVAL")
QELM_UNAVAILABLE(_print, "PRINT")
QELM_UNAVAILABLE(_log, "LOG")
QELM_UNAVAILABLE(_ip, "IP")
QELM_UNAVAILABLE(_map_address, "IP.MAP")
QELM_UNAVAILABLE(_unmap_address, "IP.UNMAP")
QELM_UNAVAILABLE(_bool, "BOOL")
QELM_UNAVAILABLE(_int, "INT")
QELM_UNAVAILABLE(_bytes, "BYTES")
QELM_UNAVAILABLE(_str, "STR")
QELM_UNAVAILABLE(_text, "TEXT")
QELM_UNAVAILABLE(_len, "LEN")
QELM_UNAVAILABLE(_instr, "INSTR")
QELM_UNAVAILABLE(_startswith, "STARTSWITH")
QELM_UNAVAILABLE(_match, "MATCH")
QELM_UNAVAILABLE(_ucase, "UCASE")
QELM_UNAVAILABLE(_lcase, "LCASE")
QELM_UNAVAILABLE(_left, "LEFT")
QELM_UNAVAILABLE(_mid, "MID")
QELM_UNAVAILABLE(_right, "RIGHT")
QELM_UNAVAILABLE(_date, "DATE")
QELM_UNAVAILABLE(_time, "TIME")
QELM_UNAVAILABLE(_day, "DAY")
QELM_UNAVAILABLE(_month, "MONTH")
QELM_UNAVAILABLE(_year, "YEAR")
QELM_UNAVAILABLE(_timeUTC, "TIME.UTC")
QELM_UNAVAILABLE(_timeFormatUTC, "TIME.FORMAT.UTC")
QELM_UNAVAILABLE(_timeFormatLocal, "TIME.FORMAT.LOCAL")
QELM_UNAVAILABLE(_sencrypt, "SENCRYPT")
QELM_UNAVAILABLE(_encrypt, "ENCRYPT")
QELM_UNAVAILABLE(_decrypt, "DECRYPT")
QELM_UNAVAILABLE(_sdecrypt, "SDECRYPT")
QELM_UNAVAILABLE(_md5, "MD5")
QELM_UNAVAILABLE(_sha1, "SHA1")
QELM_UNAVAILABLE(_base64Encode, "BASE64.ENCODE")
QELM_UNAVAILABLE(_base64Decode, "BASE64.DECODE")
QELM_UNAVAILABLE(_fileExists, "FILE.EXISTS")
QELM_UNAVAILABLE(_usleep, "USLEEP")
QELM_UNAVAILABLE(_value, "VALUE")

#undef QELM_UNAVAILABLE

}  // namespace qelm
