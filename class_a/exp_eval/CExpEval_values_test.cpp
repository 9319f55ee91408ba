/*
 * Checks the value built-ins of the evaluator, first called directly with argument lists and then
 * from expression texts through a full evaluator. Each expectation is either a shown value of the
 * form type/subtype:text or a failure message. In a brace list the first argument comes first, but
 * the shown result lists put it last: DEFAULT with 1 and 2 shows 2, then 1. PRINT is checked by
 * capturing stderr. LOG is checked by a recording target registered on a client controller's log.
 */
#include "exp_eval/CExpEval.h"
#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/builtin_test.h"
#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using builtintest::bytes;
using builtintest::call;
using builtintest::num;
using builtintest::report;
using builtintest::shownList;
using builtintest::str;
using builtintest::textValue;
using builtintest::value;
using qelm::CExpEval;
using qelm::CMultiVariant;
using qelm::CVariant;
using qelm::testing::CFullExpEval;
using Shown = std::vector<std::string>;

// A value whose conversion to boolean fails.
const CVariant kNoBoolean = CVariant(qelm::CEndpoint("10.0.0.1:69"));

TEST(CExpEvalValues, WithoutArgumentsTheyYieldOneEmptyValue) {
  // The evaluator has no controller, so nothing here needs a log.
  CExpEval evaluator(nullptr);
  for (const char* name : {"UNKNOWN", "DEFAULT", "COND", "PRINT", "LOG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shownList(call(evaluator, name, {})), Shown{"unknown/general:"});
  }
  // kNoBoolean would fail any boolean conversion, so a plain result shows that UNKNOWN never
  // converts its arguments.
  EXPECT_EQ(shownList(call(evaluator, "UNKNOWN", {num(1), kNoBoolean})), Shown{"unknown/general:"})
      << "arguments not read";
}

TEST(CExpEvalValues, DefaultYieldsTheArgumentListSoTheFirstArgumentIsTheValue) {
  CExpEval evaluator(nullptr);
  // The result list is the argument list itself, with the first argument at the back, where a call
  // node takes its value from.
  EXPECT_EQ(shownList(call(evaluator, "DEFAULT", {num(1), num(2)})),
            (Shown{"integer/general:2", "integer/general:1"}));
}

TEST(CExpEvalValues, CondYieldsTheFirstTrueArgumentAndReadsNoFurther) {
  struct Case {
    const char* name;
    std::vector<CVariant> arguments;
    std::string value;
  };
  // In the third case kNoBoolean comes after the first true argument, so it is never converted;
  // otherwise that case would fail like the report below.
  const Case cases[] = {
      {"none true", {num(0), num(0)}, "unknown/general:"},
      {"first true, its own type", {num(0), num(7), num(9)}, "integer/general:7"},
      {"later arguments never read", {num(0), num(7), kNoBoolean}, "integer/general:7"},
      {"a string", {str("false"), str("true")}, "string/general:true"},
  };
  CExpEval evaluator(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value(evaluator, "COND", c.arguments), c.value);
  }
  // Here kNoBoolean comes before any true argument, so its conversion is attempted and the whole
  // call fails.
  EXPECT_EQ(report(evaluator, "COND", {num(0), kNoBoolean, num(1)}),
            "Cannot convert from type 'ip endpoint' to 'boolean'. (Invalid conversion.)");
}

TEST(CExpEvalValues, IfPicksOneAlternativeWithoutConvertingIt) {
  CExpEval evaluator(nullptr);
  // Only the condition is converted: the alternative not chosen may be kNoBoolean, and the chosen
  // one keeps its own type.
  EXPECT_EQ(value(evaluator, "IF", {str("true"), num(1), kNoBoolean}), "integer/general:1");
  EXPECT_EQ(value(evaluator, "IF", {num(0), kNoBoolean, str("no")}), "string/general:no");
  // The condition 0 chooses the second alternative, and kNoBoolean comes back unconverted as an ip
  // endpoint.
  EXPECT_EQ(value(evaluator, "IF", {num(0), num(1), kNoBoolean}), "ip endpoint/ipv4:10.0.0.1:69");
}

TEST(CExpEvalValues, PrintWritesThreeLinesPerArgumentAndAnEmptyLine) {
  CExpEval evaluator(nullptr);
  ::testing::internal::CaptureStderr();
  // PRINT writes each argument's index, type and value, then returns its arguments as the result.
  const CMultiVariant result = call(evaluator, "PRINT", {num(-1), str("b c")});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "arg_num=1\ntype=integer\nvalue=-1\n"
            "arg_num=2\ntype=string\nvalue=b c\n\n");
  EXPECT_EQ(shownList(result), (Shown{"string/general:b c", "integer/general:-1"}));

  ::testing::internal::CaptureStderr();
  // With no arguments not even the closing empty line is written.
  call(evaluator, "PRINT", {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CExpEvalValues, LogWritesTheJoinedTextsAtAudit) {
  // The controller's evaluator is wired to the controller's log, so LOG output reaches the
  // recorder.
  CClientController controller;
  logtest::RecordingTarget recorder("rec");
  controller.log()->registerTarget(&recorder);
  CExpEval& evaluator = *controller.expEval();

  EXPECT_EQ(shownList(call(evaluator, "LOG", {str("a"), str("b")})),
            (Shown{"string/general:b", "string/general:a"}));
  // "%1" passes through as literal text, and the number is joined in as its text.
  EXPECT_EQ(shownList(call(evaluator, "LOG", {str("100%1 "), num(2)})),
            (Shown{"integer/general:2", "string/general:100%1 "}));
  // LOG without arguments writes nothing, which is why only two outputs are recorded below.
  call(evaluator, "LOG", {});
  controller.log()->deregisterTarget(&recorder);

  ASSERT_EQ(recorder.outputs.size(), 2u);
  EXPECT_EQ(recorder.outputs[0].text, "ab");
  EXPECT_EQ(recorder.outputs[0].severity, qelm::CException::severityAudit);
  EXPECT_EQ(recorder.outputs[0].module, "exp_eval");
  EXPECT_EQ(recorder.outputs[1].text, "100%1 2") << "the text is no template";

  // An evaluator built without a controller has no log; LOG still returns its argument.
  CExpEval detached(nullptr);
  EXPECT_EQ(value(detached, "LOG", {str("a")}), "string/general:a") << "no log, no failure";
}

TEST(CExpEvalValues, IpConvertsToTheAskedFamily) {
  struct Case {
    const char* name;
    std::vector<CVariant> arguments;
    std::string value;
  };
  // A family other than 4 or 6, such as 255, falls back to the general subtype instead of failing.
  const Case cases[] = {
      {"general", {str("10.0.0.1")}, "ip address/general:10.0.0.1"},
      {"ipv4", {str("10.0.0.1"), num(4)}, "ip address/ipv4:10.0.0.1"},
      {"mapped to ipv6", {str("10.0.0.1"), num(6)}, "ip address/ipv6:::ffff:10.0.0.1"},
      {"unknown family", {str("::1"), num(255)}, "ip address/general:::1"},
  };
  CExpEval evaluator(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value(evaluator, "IP", c.arguments), c.value);
  }
  // 2^32 + 4 must not pass for 4.
  EXPECT_EQ(report(evaluator, "IP", {str("10.0.0.1"), num(4294967300)}),
            "Cannot determine variant subtype from ip address type. (Unknown ip address type.)");
}

TEST(CExpEvalValues, MapAndUnmapRoundTripEachArgument) {
  CExpEval evaluator(nullptr);
  // IP.MAP maps each argument: an IPv4 address becomes IPv4-mapped IPv6, and an IPv6 address stays
  // as it is.
  const CMultiVariant mapped = call(evaluator, "IP.MAP", {str("10.0.0.1"), str("::1")});
  EXPECT_EQ(shownList(mapped), (Shown{"ip address/ipv6:::ffff:10.0.0.1", "ip address/ipv6:::1"}));
  EXPECT_EQ(value(evaluator, "IP.UNMAP", {*mapped.begin()}), "ip address/ipv4:10.0.0.1");
  EXPECT_EQ(value(evaluator, "IP.UNMAP", {str("10.0.0.1")}), "ip address/ipv4:10.0.0.1");
  // A position of 0 from rfind means only that the message starts with "Cannot"; the rest of the
  // text is not fixed here.
  EXPECT_EQ(report(evaluator, "IP.UNMAP", {str("::1")}).rfind("Cannot", 0), 0u)
      << "::1 has no IPv4 form";
}

TEST(CExpEvalValues, ConversionsOfOneValue) {
  struct Case {
    const char* name;
    std::vector<CVariant> arguments;
    std::string value;
  };
  // STR joins bytes with "-" by default, with a given separator otherwise, and with nothing for an
  // empty one. TEXT of bytes ends at the zero byte (41-42-00-43 gives AB), and anything else goes
  // through STR.
  const Case cases[] = {
      {"BOOL", {str("TRUE")}, "boolean/general:true"},
      {"INT", {str(" 42 ")}, "integer/general:42"},
      {"INTEGER", {CVariant(uint64_t{7})}, "integer/general:7"},
      {"BYTES", {str("ab")}, "byte sequence/general:61-62"},
      {"MAC", {bytes("0A-0B")}, "byte sequence/general:0A-0B"},
      {"STR", {num(-3)}, "string/general:-3"},
      {"STR", {bytes("0A-00-41")}, "string/general:0A-00-41"},
      {"STRING", {bytes("0A-00-41"), str(":")}, "string/general:0A:00:41"},
      {"STR", {bytes("0A-00-41"), str("")}, "string/general:0A0041"},
      {"TEXT", {bytes("41-42-00-43")}, "string/general:AB"},
      {"TEXT", {bytes("27-78-27")}, "string/general:x"},
      {"TEXT", {num(12)}, "string/general:12"},
  };
  CExpEval evaluator(nullptr);
  for (const Case& c : cases) {
    // The trace adds the expected value, because STR and TEXT each appear in several cases.
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    EXPECT_EQ(value(evaluator, c.name, c.arguments), c.value);
  }
  // Anything but a byte sequence goes to STR, whose failures it then reports.
  EXPECT_EQ(report(evaluator, "TEXT", {CVariant(qelm::CTimeT(-5))}),
            "Cannot display time string. (Invalid time.)");
}

// The same built-ins called from expression texts, where the call node fills the argument lists.
TEST(CExpEvalValues, CalledFromExpressionTexts) {
  // A case's value is either a shown value or the failure message that the text produces.
  struct Case {
    const char* text;
    std::string value;
  };
  const std::string noBoolean =
      "Cannot convert from type 'ip endpoint' to 'boolean'. (Invalid conversion.)";
  // Numbers written in a text come out as uinteger. The call node takes the last value in the
  // result list, so $DEFAULT(1, 2) gives 1. Arity errors such as $IF(1, 2) are reported as "Failed
  // to execute function".
  const Case cases[] = {
      {"$UNKNOWN(1, '10.0.0.1:69')", "unknown/general:"},
      {"$DEFAULT(1, 2)", "uinteger/general:1"},
      {"$DEFAULT()", "unknown/general:"},
      {"$COND(0, 7, '10.0.0.1:69')", "uinteger/general:7"},
      {"$COND(0, '10.0.0.1:69', 7)", noBoolean},
      {"$COND(0, 0)", "unknown/general:"},
      {"$IF(1 == 1, 'yes', '10.0.0.1:69')", "string/general:yes"},
      {"$IF('10.0.0.1:69', 1, 2)", noBoolean},
      {"$IF(1, 2)", "Failed to execute function $IF(). (Not enough arguments.)"},
      {"$IF('10.0.0.1:69', 1, 2, 3)", "Failed to execute function $IF(). (Too many arguments.)"},
      {"$IP('10.0.0.1', 6)", "ip address/ipv6:::ffff:10.0.0.1"},
      {"$IP('no address', 5)",
       "Cannot determine variant subtype from ip address type. (Unknown ip address type.)"},
      {"$IP('no address', 4, 1)", "Failed to execute function $IP(). (Too many arguments.)"},
      {"$IP.MAP(10.0.0.1)", "ip address/ipv6:::ffff:10.0.0.1"},
      {"$IP.UNMAP($IP.MAP(10.0.0.1))", "ip address/ipv4:10.0.0.1"},
      {"$BOOL('TRUE')", "boolean/general:true"},
      {"$INTEGER(' 42 ')", "integer/general:42"},
      {"$INT('abc', 1)",
       "Cannot convert variant value 'abc' to type 'integer'. (Value is not an integer.)"},
      {"$MAC('ab')", "byte sequence/general:61-62"},
      // An empty operand cannot be written: an empty text has no type to deduce.
      {"$STRING($BYTES('ab'), '')",
       "Cannot interpret variant. (Type cannot be deduced from an empty value.)"},
      {"$STRING($BYTES('ab'), $LEFT('x', 0))", "string/general:6162"},
      {"$STR(1, ':', 2)", "Failed to execute function $STR(). (Too many arguments.)"},
      {"$TEXT($BYTES('ab'))", "string/general:ab"},
      {"$TEXT('41-42-00-43')", "string/general:AB"},
      {"$TEXT(-12)", "string/general:-12"},
      {"$EVAL('[1 + 2]')", "uinteger/general:3"},
      {"$EVAL()", "Failed to execute function $EVAL(). (Not enough arguments.)"},
  };
  // A default-built full evaluator is enough here, since neither PRINT nor LOG is called in these
  // texts.
  CFullExpEval evaluator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textValue(evaluator, c.text), c.value);
  }
}

TEST(CExpEvalValues, PrintAndLogCalledFromExpressionTexts) {
  CClientController controller;
  logtest::RecordingTarget recorder("rec");
  controller.log()->registerTarget(&recorder);
  // The evaluator is bound to the controller, so $LOG reaches the recorder registered above.
  CFullExpEval evaluator(&controller);

  ::testing::internal::CaptureStderr();
  // From a text the call node keeps only the back of PRINT's result, which is the first argument,
  // -1.
  EXPECT_EQ(textValue(evaluator, "$PRINT(-1, 'b c')"), "integer/general:-1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "arg_num=1\ntype=integer\nvalue=-1\n"
            "arg_num=2\ntype=string\nvalue=b c\n\n");

  // The expression's value is the first argument, 'a', while the log line joins both arguments.
  EXPECT_EQ(textValue(evaluator, "$LOG('a', 'b')"), "string/general:a");
  controller.log()->deregisterTarget(&recorder);
  ASSERT_EQ(recorder.outputs.size(), 1u);
  EXPECT_EQ(recorder.outputs[0].text, "ab");
  EXPECT_EQ(recorder.outputs[0].severity, qelm::CException::severityAudit);
}

}  // namespace
