/*
 * Tests the cipher, digest, base-64, file and pause built-ins, both called directly with argument
 * lists and written in expression texts. The CExpEvalCipher fixture builds a client controller,
 * hooks a recording log target to its log and uses the controller's own evaluator. Each cipher
 * test must set the shared key before its first cipher call, because the cipher takes its key from
 * the configuration once, on first use. The digest, file and pause tests need no key and use an
 * evaluator without a controller. The terminal test runs in a child process.
 */
#include "exp_eval/CExpEval.h"
#include "exp_eval/CFullExpEval_test.h"
#include "exp_eval/builtin_test.h"
#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "testsupport/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The configuration name the shared key is read from: setKey writes it, and the warning for a
// missing key names it.
const char kSharedKey[] = "system.shared_key";

// A controller whose log records what it is given; the evaluator is the controller's own.
class CExpEvalCipher : public ::testing::Test {
 protected:
  // The destructor deregisters the recorder before the recorder, a later member, is destroyed, so
  // the controller's log never keeps a pointer to a dead target.
  CExpEvalCipher() : _recorder("rec") { _controller.log()->registerTarget(&_recorder); }
  ~CExpEvalCipher() override { _controller.log()->deregisterTarget(&_recorder); }

  // Takes effect only before the first cipher call: once keyed, the evaluator keeps that key, as
  // the last check of the key test shows.
  void setKey(const char* key) { _controller.config()->set(kSharedKey, key); }
  CExpEval& evaluator() { return *_controller.expEval(); }
  // The byte sequence that a call yields as its value, as hex text.
  std::string hex(const char* name, const std::vector<CVariant>& arguments) {
    const CMultiVariant result = call(evaluator(), name, arguments);
    // Keeps an empty result apart from an empty byte sequence, which would read as "".
    if (result.empty()) return "no value";
    // The text is upper-case hex bytes joined by dashes, so n bytes give 3n-1 characters.
    return result.back().hexstore().string();
  }

  CClientController _controller;
  logtest::RecordingTarget _recorder;
};

TEST_F(CExpEvalCipher, EncipheringWithTheConfiguredKey) {
  setKey("F0-E1-D2-C3");
  struct Case {
    const char* name;
    const char* function;
    std::vector<CVariant> arguments;
    const char* bytes;
  };
  // ENCRYPT joins its arguments before enciphering, so "ab" and "cd" match "abcd": the length byte
  // 4, four bytes and three zeros make one 8-byte block. The empty text gives the length byte 0
  // and seven zeros, also one block.
  const Case cases[] = {
      {"abc", "ENCRYPT", {str("abc")}, "E4-B7-2C-B0-42-31-D6-CE"},
      {"two arguments joined", "ENCRYPT", {str("ab"), str("cd")}, "ED-39-F6-9E-95-3C-2C-04"},
      {"as one", "ENCRYPT", {str("abcd")}, "ED-39-F6-9E-95-3C-2C-04"},
      {"nothing", "ENCRYPT", {str("")}, "2B-D9-D4-6B-58-49-6F-B4"},
      {"text", "SENCRYPT", {str("abc")}, "00-92-F0-A6-30-8A-A6-EE"},
      {"eight characters take a second block",
       "SENCRYPT",
       {str("abcdefgh")},
       "47-66-CC-78-04-6E-BE-B7-D8-77-B2-4E-A7-79-04-EF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(c.function, c.arguments), c.bytes);
  }
  // Holds only because setKey ran before the first call, so no default key was used.
  EXPECT_TRUE(_recorder.outputs.empty()) << "a configured key warns of nothing";
}

TEST_F(CExpEvalCipher, DecipheringGivesTheValuesBack) {
  setKey("F0-E1-D2-C3");
  // DECRYPT drops the length byte and the zero padding, leaving the four bytes that were joined.
  EXPECT_EQ(hex("DECRYPT", {bytes("ED-39-F6-9E-95-3C-2C-04")}), "61-62-63-64");
  // The empty case yields an empty byte sequence as a value, not a missing one.
  EXPECT_EQ(value(evaluator(), "DECRYPT", {bytes("2B-D9-D4-6B-58-49-6F-B4")}),
            "byte sequence/general:");
  EXPECT_EQ(
      value(evaluator(), "SDECRYPT", {bytes("47-66-CC-78-04-6E-BE-B7-D8-77-B2-4E-A7-79-04-EF")}),
      "string/general:abcdefgh");

  // SENCRYPT enciphers each argument on its own, so three arguments give three values.
  const CMultiVariant enciphered =
      call(evaluator(), "SENCRYPT", {str("one"), str("'quoted'"), str("")});
  ASSERT_EQ(enciphered.size(), 3u);
  // As an argument list the results read backwards: the last one is the first argument.
  CMultiVariant arguments(enciphered);
  CMultiVariant result;
  // The callback takes the list as it stands, with its last value read as the first argument, so
  // the deciphered texts come back in reverse order.
  evaluator().callback(result, "SDECRYPT", arguments);
  EXPECT_EQ(shownList(result),
            (Shown{"string/general:", "string/general:quoted", "string/general:one"}));

  // Text and bytes join into the four bytes 61-62-00-FF before enciphering.
  const CMultiVariant joined = call(evaluator(), "ENCRYPT", {str("ab"), bytes("00-FF")});
  ASSERT_EQ(joined.size(), 1u) << "one value for all arguments";
  // DECRYPT, unlike ENCRYPT, works on each argument separately, so the same ciphertext passed
  // twice gives two equal values.
  EXPECT_EQ(shownList(call(evaluator(), "DECRYPT", {joined.back(), joined.back()})),
            (Shown{"byte sequence/general:61-62-00-FF", "byte sequence/general:61-62-00-FF"}));
}

TEST_F(CExpEvalCipher, EncryptPadsToWholeBlocksAndRefusesWhatItsLengthByteCannotCount) {
  setKey("F0-E1-D2-C3");
  struct Case {
    size_t length;
    uint64_t enciphered;
  };
  // Padding traced: 7 bytes use 8 with the length byte and need none; 8 use 9 and get 7 zeros,
  // giving 16; 15 and 255 use 16 and 256, already whole blocks, and still get a full zero block,
  // giving 24 and 264.
  for (const Case c : {Case{7, 8}, Case{8, 16}, Case{15, 24}, Case{16, 24}, Case{255, 264}}) {
    SCOPED_TRACE(c.length);
    std::string text;
    // Letters cycle a to z, so any length is built from known single bytes.
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    const CMultiVariant enciphered = call(evaluator(), "ENCRYPT", {str(text)});
    ASSERT_EQ(enciphered.size(), 1u);
    EXPECT_EQ(enciphered.back().hexstore().length(), c.enciphered);
    const CMultiVariant back = call(evaluator(), "DECRYPT", {enciphered.back()});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.back().hexstore().string(), str(text).hexstore().string());
  }
  // Each argument fits alone, but together they hold 200 + 56 = 256 bytes, one more than the
  // length byte counts.
  EXPECT_EQ(report(evaluator(), "ENCRYPT", {str(std::string(200, 'a')), str(std::string(56, 'b'))}),
            "Failed to execute function $ENCRYPT(). (Arguments hold 256 bytes; at most 255 can be "
            "enciphered.)");
}

TEST_F(CExpEvalCipher, DecryptRefusesWhatEncryptCannotHaveMade) {
  setKey("F0-E1-D2-C3");
  // DECRYPT refuses fewer than 8 bytes or a count that is not a multiple of 8: here 4, then 12,
  // then 0.
  EXPECT_EQ(report(evaluator(), "DECRYPT", {bytes("01-02-03-04")}),
            "Failed to execute function $DECRYPT(). (Argument '01-02-03-04' must be exactly eight "
            "(8) bytes long.)");
  EXPECT_EQ(
      report(evaluator(), "DECRYPT", {bytes("00-11-22-33-44-55-66-77-88-99-AA-BB")}),
      "Failed to execute function $DECRYPT(). (Argument '00-11-22-33-44-55-66-77-88-99-AA-BB' "
      "must be exactly eight (8) bytes long.)");
  EXPECT_EQ(report(evaluator(), "DECRYPT", {bytes("")}),
            "Failed to execute function $DECRYPT(). (Argument '' must be exactly eight (8) bytes "
            "long.)");

  // A block whose length byte claims more than the seven bytes behind it.
  unsigned char forged[8] = {8, 1, 2, 3, 4, 5, 6, 7};
  // The cipher is used directly here and never passes through keyedCipher, so it is keyed
  // explicitly with the configured key that DECRYPT will also use.
  evaluator()._initCipher();
  evaluator().cipher()->encrypt_buffer(forged, sizeof forged, CBlowfish::kModeCBC);
  // Deciphered, the forged block's length byte 8 exceeds the 7 bytes behind it, so the length
  // check refuses it.
  EXPECT_EQ(report(evaluator(), "DECRYPT", {CVariant(qelm::CHexStore(forged, sizeof forged))}),
            "Failed to execute function $DECRYPT(). (Invalid length byte.)");

  // SDECRYPT has no length check of its own; the 3 bytes reach the cipher's string routine, which
  // reports without the function wrapper.
  EXPECT_EQ(report(evaluator(), "SDECRYPT", {bytes("01-02-03")}),
            "Cannot decipher blowfish buffer. (Invalid buffer length.)");
}

// The same built-ins called from expression texts, where the call node fills the argument lists.
TEST_F(CExpEvalCipher, CalledFromExpressionTexts) {
  setKey("F0-E1-D2-C3");
  testsupport::TempDir folder;
  // A real file gives the true case; the temporary folder itself gives the false one.
  const std::string file = folder.write("present", "content");
  struct Case {
    std::string text;
    std::string value;
  };
  const std::string block =
      "Failed to execute function $DECRYPT(). (Argument '61-62-63-64' must "
      "be exactly eight (8) bytes long.)";
  const Case cases[] = {
      {"$ENCRYPT('abc')", "byte sequence/general:E4-B7-2C-B0-42-31-D6-CE"},
      {"$ENCRYPT('ab', 'cd')", "byte sequence/general:ED-39-F6-9E-95-3C-2C-04"},
      {"$ENCRYPT($LEFT('x', 0))", "byte sequence/general:2B-D9-D4-6B-58-49-6F-B4"},
      {"$DECRYPT($ENCRYPT('ab', 'cd'))", "byte sequence/general:61-62-63-64"},
      {"$DECRYPT($BYTES('abcd'))", block},
      {"$SENCRYPT('abc')", "byte sequence/general:00-92-F0-A6-30-8A-A6-EE"},
      {"$SDECRYPT($SENCRYPT('abcdefgh'))", "string/general:abcdefgh"},
      {"$ENCRYPT()", "Failed to execute function $ENCRYPT(). (Not enough arguments.)"},
      {"$MD5('abc')", "byte sequence/general:90-01-50-98-3C-D2-4F-B0-D6-96-3F-7D-28-E1-7F-72"},
      {"$SHA1('abc')",
       "byte sequence/general:A9-99-3E-36-47-06-81-6A-BA-3E-25-71-78-50-C2-6C-9C-D0-D8-9D"},
      {"$BASE64.ENCODE('foobar')", "string/general:Zm9vYmFy"},
      {"$BASE64.DECODE('Zm9vYmFy')", "byte sequence/general:66-6F-6F-62-61-72"},
      {"$BASE64.DECODE('abc')", "Cannot decode input 'abc' from base 64. (Invalid length.)"},
      {"$FILE.EXISTS('" + file + "')", "boolean/general:true"},
      {"$FILE.EXISTS('" + folder.path() + "')", "boolean/general:false"},
      {"$FILE.EXISTS('a', 'b')",
       "Failed to execute function $FILE.EXISTS(). (Too many arguments.)"},
      {"$USLEEP(500)", "boolean/general:true"},
      {"$USLEEP('-1')", "Failed to execute function $USLEEP(). (Invalid count -1.)"},
  };
  // Built on the fixture's controller, so its results match the bytes of the direct calls made
  // with the same key.
  CFullExpEval evaluator(&_controller);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textValue(evaluator, c.text), c.value);
  }
}

TEST_F(CExpEvalCipher, TheKeyIsTakenAtFirstUseWithTheBuildsKeyAndOneWarningWhenNoneIsSet) {
  // Construction leaves the cipher unkeyed; keying waits for the first cipher built-in.
  EXPECT_FALSE(evaluator().cipher()->hasKey()) << "nothing keyed at construction";
  // This first use finds no configured key, so it takes the default and logs one warning.
  const std::string first = hex("ENCRYPT", {str("abc")});
  // 23 characters is 8 bytes (3 × 8 - 1), one block.
  EXPECT_EQ(hex("SENCRYPT", {str("abc")}).size(), 23u);
  // Two cipher calls, one warning: the key is set only once.
  ASSERT_EQ(_recorder.outputs.size(), 1u);
  EXPECT_EQ(_recorder.outputs[0].text,
            "The config file does not define a shared server key ('system.shared_key'). A default "
            "value will be used.");

  // The same bytes as with the build's key configured.
  CClientController configured;
  configured.config()->set(kSharedKey, CMasterController::defaultSharedKey().string());
  CMultiVariant result;
  CMultiVariant arguments;
  arguments.push_back(str("abc"));
  // A second controller with the default key written into its configuration gives the same bytes,
  // so the key used when none is set is that default.
  configured.expEval()->callback(result, "ENCRYPT", arguments);
  EXPECT_EQ(result.back().hexstore().string(), first);

  setKey("F0-E1-D2-C3");
  // The new key is ignored because the cipher already holds the one taken at first use.
  EXPECT_EQ(hex("ENCRYPT", {str("abc")}), first) << "keyed once, for the evaluator's life";
}

TEST_F(CExpEvalCipher, WithoutAControllerTheCipherHasNoKey) {
  // With no controller, _initCipher returns without a key, and the cipher itself refuses the call.
  CExpEval detached(nullptr);
  EXPECT_EQ(report(detached, "ENCRYPT", {str("abc")}),
            "Cannot decipher blowfish buffer. (Cipher has no key.)");
}

TEST(CExpEvalDigests, DigestsAndBase64OfEachArgument) {
  CExpEval evaluator(nullptr);
  // One digest per argument, including one for the empty byte sequence.
  EXPECT_EQ(shownList(call(evaluator, "MD5", {str("abc"), bytes("")})),
            (Shown{"byte sequence/general:90-01-50-98-3C-D2-4F-B0-D6-96-3F-7D-28-E1-7F-72",
                   "byte sequence/general:D4-1D-8C-D9-8F-00-B2-04-E9-80-09-98-EC-F8-42-7E"}));
  EXPECT_EQ(value(evaluator, "SHA1", {str("abc")}),
            "byte sequence/general:A9-99-3E-36-47-06-81-6A-BA-3E-25-71-78-50-C2-6C-9C-D0-D8-9D");
  // The two bytes 00-FF encode to three characters and one '=' pad.
  EXPECT_EQ(shownList(call(evaluator, "BASE64.ENCODE", {str("foobar"), bytes("00-FF")})),
            (Shown{"string/general:Zm9vYmFy", "string/general:AP8="}));
  EXPECT_EQ(shownList(call(evaluator, "BASE64.DECODE", {str("Zm9vYmFy"), str("")})),
            (Shown{"byte sequence/general:66-6F-6F-62-61-72", "byte sequence/general:"}));
  // The first argument decodes, but the second has 3 characters, not a multiple of 4, and its
  // failure fails the whole call.
  EXPECT_EQ(report(evaluator, "BASE64.DECODE", {str("Zm9v"), str("abc")}),
            "Cannot decode input 'abc' from base 64. (Invalid length.)");
  // A valid length with a character outside the base-64 alphabet gets the decoder's other message.
  EXPECT_EQ(report(evaluator, "BASE64.DECODE", {str("Zm9*")}),
            "Error decoding base 64. (Invalid data.)");
}

// The number of descriptors this process has open.
size_t openDescriptors() {
  // The entries include the descriptor held by opendir while it reads; each count includes it, so
  // counts taken before and after still compare equal.
  size_t count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  // Without /proc both counts are 0, and the comparison then proves nothing.
  if (folder == nullptr) return 0;
  while (::readdir(folder) != nullptr) ++count;
  ::closedir(folder);
  return count;
}

TEST(CExpEvalFiles, FileExistsForWhatOpensAndIsNoFolder) {
  testsupport::TempDir folder;
  const std::string file = folder.write("present", "content");
  const std::string fifo = folder.file("fifo");
  // No process opens the FIFO for writing; a blocking open would wait here for ever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    bool exists;
  };
  // The path passes through stringFromText first, so the quotes and surrounding blanks are removed
  // before the open.
  const Case cases[] = {
      {"file", file, true},
      {"quoted, with blanks", " '" + file + "' ", true},
      {"folder", folder.path(), false},
      {"missing", folder.file("absent"), false},
      {"empty", "", false},
      {"FIFO without a writer", fifo, true},
  };
  CExpEval evaluator(nullptr);
  const size_t descriptors = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value(evaluator, "FILE.EXISTS", {str(c.path)}),
              c.exists ? "boolean/general:true" : "boolean/general:false");
  }
  // Each successful open in FILE.EXISTS is closed before it returns.
  EXPECT_EQ(openDescriptors(), descriptors) << "every file closed again";
  // The file was opened read-only and left unchanged.
  EXPECT_EQ(testsupport::readFileLines(file), std::vector<std::string>{"content<no line end>"});
}

// A process without a controlling terminal that tests a terminal's path must not gain it as its
// controlling terminal (which opening it without O_NOCTTY does): in a session of its own, the
// child tests a new pseudo-terminal, then asks for its controlling terminal.
TEST(CExpEvalFiles, TestingATerminalDoesNotMakeItTheControllingTerminal) {
  // EXPECT_EXIT runs this in a child, so setsid and the new terminal never touch the test process.
  // The child exits with 0 only if the terminal counts as existing and /dev/tty then fails to
  // open; the last stderr line must match the pattern.
  EXPECT_EXIT(
      {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        const char* terminal = nullptr;
        if (::setsid() < 0 || master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            (terminal = ::ptsname(master)) == nullptr) {
          // Exit code 2 marks a failed set-up, apart from code 3 for a wrong outcome.
          std::fprintf(stderr, "set-up: %s\n", std::strerror(errno));
          ::_exit(2);
        }
        CExpEval evaluator(nullptr);
        const std::string exists = value(evaluator, "FILE.EXISTS", {str(terminal)});
        const int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        std::fprintf(stderr, "%s: %s, controlling terminal: %s\n", terminal, exists.c_str(),
                     controlling >= 0 ? "yes" : "none");
        ::_exit(exists == "boolean/general:true" && controlling < 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "boolean/general:true, controlling terminal: none");
}

// How a count becomes whole milliseconds (500 us: none) is CSleep's, tested with it.
TEST(CExpEvalPauses, UsleepSleepsWholeMillisecondsAndRefusesNegativeCounts) {
  using Clock = std::chrono::steady_clock;
  CExpEval evaluator(nullptr);
  // 500 microseconds still returns true.
  EXPECT_EQ(value(evaluator, "USLEEP", {num(500)}), "boolean/general:true");

  const Clock::time_point start = Clock::now();
  // The count may be given as text; the call must last at least a full second.
  EXPECT_EQ(value(evaluator, "USLEEP", {str("1000000")}), "boolean/general:true");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));

  EXPECT_EQ(report(evaluator, "USLEEP", {num(-1)}),
            "Failed to execute function $USLEEP(). (Invalid count -1.)");
  // The sleep takes the low 32 bits: this count would reach it as -1.
  EXPECT_EQ(report(evaluator, "USLEEP", {num(4294967295)}),
            "Failed to execute function $USLEEP(). (Invalid count -1.)");
}

}  // namespace
