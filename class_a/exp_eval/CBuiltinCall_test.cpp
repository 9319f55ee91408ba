/*
 * Checks how the built-ins report argument-count and conversion failures: the headline with the
 * built-in's own word, the reason, the module words of both messages, the method text and the
 * throw site. The built-ins are called both directly with prepared arguments and through compiled
 * texts.
 */
#include "exp_eval/CBuiltinCall.h"

#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/builtin_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using builtintest::bytes;
using builtintest::num;
using builtintest::str;
using qelm::CException;
using qelm::CExpEval;
using qelm::CVariant;

// The two count reasons, as CBuiltinCall::next and CBuiltinCall::end word them.
const char kNotEnough[] = "Not enough arguments.";
const char kTooMany[] = "Too many arguments.";

// The count failures of every built-in that has them, reached through each registered name: the
// headline names the operation's own word, the reason and both messages' module words are the
// ones each built-in reports.
TEST(CBuiltinCall, ArgumentCountsFailUnderEachBuiltinsHeadline) {
  // One call: the registered name, its arguments, and the headline word, method text, reason and
  // message module expected back.
  struct Case {
    const char* name;
    std::vector<CVariant> arguments;
    const char* word;
    const char* function;
    const char* reason;
    const char* module;
  };
  // A string filler for surplus or unchecked arguments, and a time of zero used as the time
  // argument of TIME.FORMAT.UTC and TIME.FORMAT.LOCAL.
  const CVariant x = str("x");
  const CVariant time0 = CVariant(qelm::CTimeT(0));
  // Aliases report under their operation's word: INTEGER under INT, MAC under BYTES, STRING under
  // STR. IF's count failures and MID's surplus carry "tftp_client", while MID's shortage carries
  // "exp_eval".
  const Case cases[] = {
      {"IF", {num(1), x}, "IF", "CExpEval::_if", kNotEnough, "tftp_client"},
      {"IF", {num(1), x, x, x}, "IF", "CExpEval::_if", kTooMany, "tftp_client"},
      {"EVAL", {}, "EVAL", "CExpEval::_eval", kNotEnough, "exp_eval"},
      {"IP", {}, "IP", "CExpEval::_ip", kNotEnough, "exp_eval"},
      {"IP", {str("10.0.0.1"), num(4), x}, "IP", "CExpEval::_ip", kTooMany, "exp_eval"},
      {"IP.MAP", {}, "IP.MAP", "CExpEval::_map_address", kNotEnough, "exp_eval"},
      {"IP.UNMAP", {}, "IP.UNMAP", "CExpEval::_unmap_address", kNotEnough, "exp_eval"},
      {"BOOL", {}, "BOOL", "CExpEval::_bool", kNotEnough, "exp_eval"},
      {"BOOL", {num(1), x}, "BOOL", "CExpEval::_bool", kTooMany, "exp_eval"},
      {"INT", {num(1), x}, "INT", "CExpEval::_int", kTooMany, "exp_eval"},
      {"INTEGER", {}, "INT", "CExpEval::_int", kNotEnough, "exp_eval"},
      {"BYTES", {bytes("01"), x}, "BYTES", "CExpEval::_bytes", kTooMany, "exp_eval"},
      {"MAC", {}, "BYTES", "CExpEval::_bytes", kNotEnough, "exp_eval"},
      {"STR", {}, "STR", "CExpEval::_str", kNotEnough, "exp_eval"},
      {"STRING", {num(1), str("-"), x}, "STR", "CExpEval::_str", kTooMany, "exp_eval"},
      {"TEXT", {}, "TEXT", "CExpEval::_text", kNotEnough, "exp_eval"},
      {"TEXT", {bytes("41"), x}, "TEXT", "CExpEval::_text", kTooMany, "exp_eval"},
      {"LEN", {}, "LEN", "CExpEval::_len", kNotEnough, "exp_eval"},
      {"INSTR", {x}, "INSTR", "CExpEval::_instr", kNotEnough, "exp_eval"},
      {"INSTR", {x, x, x}, "INSTR", "CExpEval::_instr", kTooMany, "exp_eval"},
      {"STARTSWITH", {x}, "STARTSWITH", "CExpEval::_startswith", kNotEnough, "exp_eval"},
      {"STARTSWITH", {x, x, x}, "STARTSWITH", "CExpEval::_startswith", kTooMany, "exp_eval"},
      {"MATCH", {}, "MATCH", "CExpEval::_match", kNotEnough, "exp_eval"},
      {"MATCH", {x, x, x}, "MATCH", "CExpEval::_match", kTooMany, "exp_eval"},
      {"UCASE", {}, "UCASE", "CExpEval::_ucase", kNotEnough, "exp_eval"},
      {"LCASE", {}, "LCASE", "CExpEval::_lcase", kNotEnough, "exp_eval"},
      {"LEFT", {x}, "LEFT", "CExpEval::_left", kNotEnough, "exp_eval"},
      {"LEFT", {x, num(1), x}, "LEFT", "CExpEval::_left", kTooMany, "exp_eval"},
      {"RIGHT", {x}, "RIGHT", "CExpEval::_right", kNotEnough, "exp_eval"},
      {"RIGHT", {x, num(1), x}, "RIGHT", "CExpEval::_right", kTooMany, "exp_eval"},
      {"MID", {x, num(0)}, "MID", "CExpEval::_mid", kNotEnough, "exp_eval"},
      {"MID", {x, num(0), num(1), x}, "MID", "CExpEval::_mid", kTooMany, "tftp_client"},
      {"DATE", {str("integer"), x}, "DATE", "CExpEval::_date", kTooMany, "exp_eval"},
      {"TIME", {x, x}, "TIME", "CExpEval::_time", kTooMany, "exp_eval"},
      {"DAY", {x, x}, "DAY", "CExpEval::_day", kTooMany, "exp_eval"},
      {"MONTH", {x, x}, "MONTH", "CExpEval::_month", kTooMany, "exp_eval"},
      {"YEAR", {x, x}, "YEAR", "CExpEval::_year", kTooMany, "exp_eval"},
      {"TIME.UTC", {x}, "TIME.UTC", "CExpEval::_timeUTC", kTooMany, "exp_eval"},
      {"TIME.FORMAT.UTC",
       {time0},
       "TIME.FORMAT.UTC",
       "CExpEval::_timeFormatUTC",
       kNotEnough,
       "exp_eval"},
      {"TIME.FORMAT.UTC",
       {time0, x, x},
       "TIME.FORMAT.UTC",
       "CExpEval::_timeFormatUTC",
       kTooMany,
       "exp_eval"},
      {"TIME.FORMAT.LOCAL",
       {},
       "TIME.FORMAT.LOCAL",
       "CExpEval::_timeFormatLocal",
       kNotEnough,
       "exp_eval"},
      {"TIME.FORMAT.LOCAL",
       {time0, x, x},
       "TIME.FORMAT.LOCAL",
       "CExpEval::_timeFormatLocal",
       kTooMany,
       "exp_eval"},
      {"SENCRYPT", {}, "SENCRYPT", "CExpEval::_sencrypt", kNotEnough, "exp_eval"},
      {"SDECRYPT", {}, "SDECRYPT", "CExpEval::_sdecrypt", kNotEnough, "exp_eval"},
      {"ENCRYPT", {}, "ENCRYPT", "CExpEval::_encrypt", kNotEnough, "exp_eval"},
      {"DECRYPT", {}, "DECRYPT", "CExpEval::_decrypt", kNotEnough, "exp_eval"},
      {"MD5", {}, "MD5", "CExpEval::_md5", kNotEnough, "exp_eval"},
      {"SHA1", {}, "SHA1", "CExpEval::_sha1", kNotEnough, "exp_eval"},
      {"BASE64.ENCODE", {}, "BASE64.ENCODE", "CExpEval::_base64Encode", kNotEnough, "exp_eval"},
      {"BASE64.DECODE", {}, "BASE64.DECODE", "CExpEval::_base64Decode", kNotEnough, "exp_eval"},
      {"FILE.EXISTS", {}, "FILE.EXISTS", "CExpEval::_fileExists", kNotEnough, "exp_eval"},
      {"FILE.EXISTS", {x, x}, "FILE.EXISTS", "CExpEval::_fileExists", kTooMany, "exp_eval"},
      {"USLEEP", {}, "USLEEP", "CExpEval::_usleep", kNotEnough, "exp_eval"},
      {"USLEEP", {num(0), x}, "USLEEP", "CExpEval::_usleep", kTooMany, "exp_eval"},
      // Counted before the file is opened: the file does not exist.
      {"VALUE", {str("/nonexistent/values")}, "VALUE", "CExpEval::_value", kNotEnough, "exp_eval"},
      {"VALUE",
       {str("/nonexistent/values"), x, x},
       "VALUE",
       "CExpEval::_value",
       kTooMany,
       "exp_eval"},
  };
  // One evaluator serves every case in turn, so a failed call must leave it fit for the next.
  CExpEval evaluator(nullptr);
  for (const Case& c : cases) {
    // A name occurs with several argument counts, so the trace names both.
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.arguments.size()));
    const CException e = builtintest::failure(evaluator, c.name, c.arguments);
    // The report is the headline followed by the reason in parentheses, e.g. "Failed to execute
    // function $IF(). (Too many arguments.)".
    EXPECT_EQ(e.report(),
              std::string("Failed to execute function $") + c.word + "(). (" + c.reason + ")");
    EXPECT_EQ(e.function(), c.function);
    EXPECT_EQ(e.message().module(), c.module);
    EXPECT_EQ(e.reason().module(), c.module);
    // The exception's own module is the throw site's word, "exp_eval" even where both messages
    // carry "tftp_client".
    EXPECT_EQ(e.module(), "exp_eval");
    // Origin "static" with a null object: the built-ins throw as no object, whichever evaluator
    // runs them.
    EXPECT_EQ(e.origin(), "static");
    EXPECT_EQ(e.object(), nullptr);
    // On a mismatch the recorded file and line are printed with builtintest::thrownFrom's text for
    // the exception.
    EXPECT_TRUE(builtintest::thrownAtOwnSite(e))
        << e.file() << ":" << e.line() << ": " << builtintest::thrownFrom(e);
    EXPECT_EQ(e.errorCode(), 0);
    EXPECT_EQ(e.severity(), CException::severityError);
  }
}

// Where a conversion and a surplus argument could both fail, BOOL, INT, BYTES and STR report the
// conversion, while IP and IF report the surplus.
TEST(CBuiltinCall, ConversionsAndSurplusArgumentsFailInEachBuiltinsOrder) {
  // The reports for a bad integer text and for an endpoint read as a boolean. Neither is a count
  // failure, so whichever one a case gets shows which check ran first.
  const std::string badNumber =
      "Cannot convert variant value 'abc' to type 'integer'. (Value is not an integer.)";
  const std::string badEndpoint =
      "Cannot convert from type 'ip endpoint' to 'boolean'. (Invalid conversion.)";
  // An endpoint value, which converts to neither a boolean nor a byte sequence according to the
  // reports below.
  const CVariant endpoint = CVariant(qelm::CEndpoint("10.0.0.1:69"));
  const CVariant x = str("x");
  struct Case {
    const char* name;
    std::vector<CVariant> arguments;
    std::string report;
  };
  // IF with three arguments has a valid count, so its endpoint condition fails on conversion; with
  // four arguments the surplus is reported first. IP with type 4 reports its surplus, while with
  // type 5 the type fails first.
  const Case cases[] = {
      {"INT", {str("abc"), x}, badNumber},
      {"BOOL", {endpoint, x}, badEndpoint},
      {"BYTES",
       {endpoint, x},
       "Cannot convert from type 'ip endpoint' to 'byte sequence'. (Invalid conversion.)"},
      {"STR",
       {CVariant(qelm::CTimeT(-5)), str(":"), x},
       "Cannot display time string. (Invalid time.)"},
      {"IF", {endpoint, x, x, x}, "Failed to execute function $IF(). (Too many arguments.)"},
      {"IF", {endpoint, x, x}, badEndpoint},
      {"IP",
       {str("no address"), num(4), x},
       "Failed to execute function $IP(). (Too many arguments.)"},
      // The type is read with the second argument, before the value is converted.
      {"IP",
       {str("no address"), num(5)},
       "Cannot determine variant subtype from ip address type. (Unknown ip address type.)"},
  };
  CExpEval evaluator(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole report is compared, so a conversion failure's own headline tells it apart from a
    // count failure.
    EXPECT_EQ(builtintest::report(evaluator, c.name, c.arguments), c.report);
  }
}

// Called from texts, the failures reach the caller as the built-ins throw them, module words
// included.
TEST(CBuiltinCall, FailuresOfCallsInTextsKeepTheirModuleWords) {
  struct Case {
    const char* text;
    const char* report;
    const char* module;
  };
  // $MID('abc', 3, 1) fails on position 3 of the three-character string under "tftp_client".
  // $ARGS($INT()) passes the inner call's failure through unchanged, with a headline naming INT.
  const Case cases[] = {
      {"$IF(1, 2)", "Failed to execute function $IF(). (Not enough arguments.)", "tftp_client"},
      {"1 + $IF(1, 2, 3, 4)", "Failed to execute function $IF(). (Too many arguments.)",
       "tftp_client"},
      {"$MID('abc', 0, 1, 2)", "Failed to execute function $MID(). (Too many arguments.)",
       "tftp_client"},
      {"$MID('abc', 3, 1)",
       "Failed to execute function $MID(). (Position 3 is out of bounds in string abc.)",
       "tftp_client"},
      {"$MID('abc', 0)", "Failed to execute function $MID(). (Not enough arguments.)", "exp_eval"},
      {"$ARGS($INT())", "Failed to execute function $INT(). (Not enough arguments.)", "exp_eval"},
  };
  // Each text is compiled and executed whole, so the failure travels out through the compiled call
  // nodes before the test sees it.
  qelm::testing::CFullExpEval evaluator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The lambda's value is discarded; only the exception it throws is checked.
    const CException e = qelm::testing::exceptionOf([&] {
      CVariant value;
      evaluator.execute(value, evaluator.compile(c.text));
    });
    EXPECT_EQ(e.report(), c.report);
    // Module words are checked on both messages, so neither is rewritten on the way out.
    EXPECT_EQ(e.message().module(), c.module);
    EXPECT_EQ(e.reason().module(), c.module);
    EXPECT_EQ(e.origin(), "static");
  }
}

}  // namespace
