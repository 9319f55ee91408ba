/*
 * Tests for starting a client controller. Start reads the host name and the configuration file,
 * and applies and then deletes a merge file. It then sets up logging from the configuration, loads
 * the listed plug-ins and reports them through the message catalogue. Other tests check the error
 * raised for each bad input, the refusal of FIFOs and devices that could block a read, and the
 * host name fallback. The rest covers parsing and caching of the shared key and raising the
 * open-file limit. Each test builds its own controller over a temporary directory and unloads
 * plug-ins before the controller is destroyed.
 */
#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CIPlugin.h"
#include "extended/CMasterController.h"
#include "extended/CSyncLog.h"
#include "extended/PluginJournal_test.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"
#include "standard/exception_test.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qelm::CException;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using Strings = std::vector<std::string>;

// Reads the host name directly from the system, for comparison with the controller's copy. The
// buffer starts zeroed and gethostname may fill at most 511 bytes, so the last byte always stays
// zero.
std::string systemHostName() {
  char name[512] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

// Returns the whole file as text, byte for byte.
std::string readFile(const std::string& path) {
  const testsupport::Bytes bytes = testsupport::readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The configuration has spaces around its first '=' and a blank line, and the catalogue has entry
// 7 in two locales. With the de_DE locale, the plug-in report must come out in German, and the
// English template must not appear at all.
TEST(CMasterControllerStart, StartReadsMergesConfiguresAndLoads) {
  testsupport::TempDir dir;
  const std::string configPath =
      dir.write("app.conf", "system.storage.path = " + dir.path() +
                                "\n\n"
                                "system.index=3\n"
                                "system.log.levels=all\n"
                                "system.log.targets=stdout\n"
                                "system.plugins=" +
                                plugintest::modulePath("a") + "," + plugintest::modulePath("b") +
                                "\n"
                                "system.msg.file=messages.txt\n"
                                "system.msg.locale=de_DE\n"
                                "system.obsolete=1\n");
  // The three merge verbs: "set" replaces system.index 3 with 4, "add" creates system.added and
  // "del" drops system.obsolete.
  dir.write("merge.conf", "set system.index=4\nadd system.added=yes\ndel system.obsolete\n");
  dir.write("messages.txt",
            "# plug-in report\n"
            "id=7\n"
            "en_US=Loaded %1 plugins: %2.\n"
            "de_DE=%1 Plugins geladen: %2.\n");

  CClientController controller;
  controller.config()->setFileName(configPath);
  // The log target is stdout, so the plug-in report is captured here and searched afterwards.
  testing::internal::CaptureStdout();
  EXPECT_EQ(controller.start(), 0);
  const std::string written = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(std::filesystem::exists(dir.file("merge.conf")));
  // The rewritten file has one "key=value" per line in ascending key order, with no blanks around
  // '=' and no empty line.
  EXPECT_EQ(readFile(configPath),
            "system.added=yes\n"
            "system.index=4\n"
            "system.log.levels=all\n"
            "system.log.targets=stdout\n"
            "system.msg.file=messages.txt\n"
            "system.msg.locale=de_DE\n"
            "system.plugins=" +
                plugintest::modulePath("a") + "," + plugintest::modulePath("b") +
                "\n"
                "system.storage.path=" +
                dir.path() + "\n");
  EXPECT_EQ(controller.systemIndex(), 4);
  EXPECT_EQ(controller.hostName(), systemHostName());
  EXPECT_EQ(controller.getStoragePath(), dir.path());
  ASSERT_EQ(controller.plugins().size(), 2u);
  EXPECT_NE(written.find("] [extended] 2 Plugins geladen: a, b.\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("Loaded"), std::string::npos) << written;

  // A second start is refused with its own report and loads no plug-in a second time.
  const CException again = exceptionOf([&] { controller.start(); });
  EXPECT_EQ(again.report(), "Failed to start the controller. (The controller is already started.)");
  EXPECT_EQ(again.function(), "CMasterController::start");
  EXPECT_EQ(controller.plugins().size(), 2u) << "a refused start loads nothing";

  // Unloading writes to the stdout target, so its output is captured and thrown away.
  testing::internal::CaptureStdout();
  controller.unloadPlugins();
  testing::internal::GetCapturedStdout();
}

// Without setFileName, the configuration path is '.', a directory, so reading fails with EISDIR.
// The host name has already been read by then. The failed start does not count as started: a
// second call fails with the same read error instead of "already started".
TEST(CMasterControllerStart, TheDefaultConfigurationPathIsAFolder) {
  CClientController controller;
  const CException e = exceptionOf([&] { controller.start(); });
  EXPECT_EQ(e.report(), "Failed to read configuration file '.'. (Is a directory)");
  EXPECT_EQ(e.errorCode(), EISDIR);
  EXPECT_EQ(e.function(), "CMasterController::readConfig");
  EXPECT_EQ(e.module(), "extended");
  EXPECT_EQ(e.severity(), CException::severityError);
  EXPECT_EQ(e.object(), static_cast<const void*>(&controller));
  EXPECT_EQ(controller.hostName(), systemHostName()) << "the host name is read first";
  EXPECT_EQ(failureOf([&] { controller.start(); }),
            "Failed to read configuration file '.'. (Is a directory)")
      << "a failed start may be tried again";
}

// Every case that writes a file starts from a working configuration: a null log target so nothing
// is printed, one plug-in and the storage path. The case's content is appended after it.
TEST(CMasterControllerStart, BadInputEndsStartWithItsError) {
  testsupport::TempDir dir;
  const std::string good =
      "system.log.targets=null\nsystem.plugins=" + plugintest::modulePath("a") +
      "\nsystem.storage.path=" + dir.path() + "\n";
  // The expected report "no exception" stands for a start that succeeds.
  struct Case {
    const char* name;
    const char* content;  // null: no file
    std::string report;   // what start throws; "" for nothing
    bool unlessRoot;      // root reads any file
  };
  const std::string path = dir.file("app.conf");
  // The "unreadable file" case writes only the working configuration and then takes away every
  // permission. The CR LF case checks that a trailing CR does not break the number 5 or the locale
  // name.
  const Case cases[] = {
      {"missing file", nullptr,
       "Failed to read configuration file '" + path + "'. (No such file or directory)", false},
      {"unreadable file", "",
       "Failed to read configuration file '" + path + "'. (Permission denied)", true},
      {"index that is no number", "system.index=abc\n",
       "Cannot deserialize number 'abc' from text.", false},
      {"unknown level", "system.log.levels=error,loud\n",
       "Cannot parse severity mask 'loud'. (Invalid value.)", false},
      {"missing message file", "system.msg.file=nope.txt\n",
       "Cannot open file '" + dir.file("nope.txt") + "'. (No such file or directory)", false},
      {"message file is a folder", "system.msg.file=.\n",
       "Cannot open file '" + dir.path() + "/.'. (Is a directory)", false},
      {"CR LF line ends", "system.index=5\r\nsystem.msg.locale=de_DE\r\n", "no exception", false},
      {"all good", "", "no exception", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Root ignores file permissions, so the permission case cannot fail there and is skipped.
    if (c.unlessRoot && ::geteuid() == 0) continue;
    ::unlink(path.c_str());
    if (c.content != nullptr) dir.write("app.conf", good + c.content);
    // Mode 0 makes the read fail with EACCES for any user but root.
    if (c.unlessRoot) ::chmod(path.c_str(), 0);
    // A new controller for each case, because a controller that started cannot start again.
    CClientController controller;
    controller.config()->setFileName(path);
    EXPECT_EQ(failureOf([&] { controller.start(); }), c.report);
    // Releases whatever plug-in the case loaded before the controller goes away.
    controller.unloadPlugins();
  }
}

// Nothing the start reads may hold it: a FIFO with no writer or a device is refused at once.
TEST(CMasterControllerStart, FilesThatWouldHoldTheStartAreRefused) {
  // Opening a FIFO with no writer, or reading a device without end, would block start or never
  // finish. Each case puts such a node in the place of one file and expects an immediate result.
  testsupport::TempDir dir;
  const std::string path = dir.file("app.conf");
  const std::string catalogue = dir.file("messages.txt");
  // The node is either a FIFO or a symlink to /dev/zero, chosen by linkToZero.
  struct Case {
    const char* name;
    std::string node;  // made a FIFO, or a link to /dev/zero
    bool linkToZero;
    bool namesCatalogue;  // the configuration names messages.txt in "system.msg.file"
    std::string report;
  };
  // A FIFO in the merge file's place does not fail start; the other three cases fail with EINVAL.
  const Case cases[] = {
      {"configuration is a FIFO", path, false, false,
       "Failed to read configuration file '" + path + "'. (Invalid argument)"},
      {"merge file is a FIFO", dir.file("merge.conf"), false, false, "no exception"},
      {"catalogue is a FIFO", catalogue, false, true,
       "Cannot open file '" + catalogue + "'. (Invalid argument)"},
      {"catalogue is a link to /dev/zero", catalogue, true, true,
       "Cannot open file '" + catalogue + "'. (Invalid argument)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears all three names, so a node from the previous case cannot affect this one.
    for (const char* name : {"app.conf", "merge.conf", "messages.txt"}) {
      ::unlink(dir.file(name).c_str());
    }
    // When the configuration itself is the node, no regular file is written; the FIFO takes its
    // place.
    if (c.node != path) {
      dir.write("app.conf", "system.log.targets=null\nsystem.storage.path=" + dir.path() + "\n" +
                                (c.namesCatalogue ? "system.msg.file=messages.txt\n" : ""));
    }
    // The FIFO has mode 0600. The symlink points at /dev/zero, which never reaches end of file.
    const int made =
        c.linkToZero ? ::symlink("/dev/zero", c.node.c_str()) : ::mkfifo(c.node.c_str(), 0600);
    // Without the node the case would test nothing, so a failure to create it ends the test.
    ASSERT_EQ(made, 0);
    CClientController controller;
    controller.config()->setFileName(path);
    EXPECT_EQ(failureOf([&] { controller.start(); }), c.report);
    // symlink_status checks the node itself rather than what a link points to, so a kept link to
    // /dev/zero counts as left alone.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(c.node))) << "left alone";
    controller.unloadPlugins();
  }
}

// A controller whose system gives no host name, or one without a terminating zero.
class HostNameController : public CClientController {
 public:
  // With fails true, every host-name query fails; otherwise each query fills the buffer with no
  // terminating zero.
  explicit HostNameController(bool fails) : _fails(fails) {}
  using CMasterController::_readHostName;

 protected:
  // Fills the whole buffer, including its last byte, with 'h' and reports success, or reports -1
  // without touching it.
  int _queryHostName(char* buffer, size_t size) override {
    if (_fails) return -1;
    std::memset(buffer, 'h', size);
    return 0;
  }

 private:
  bool _fails;
};

// A failing query gives "<unknown>". An unterminated answer is cut to 511 characters, so the
// controller never reads past its buffer. init reads the host name as well.
TEST(CMasterControllerStart, HostNameFallsBackAndIsCutToTheBuffer) {
  HostNameController failing(true);
  failing._readHostName();
  EXPECT_EQ(failing.hostName(), "<unknown>");
  HostNameController unterminated(false);
  unterminated.init();
  EXPECT_EQ(unterminated.hostName(), std::string(511, 'h'));
}

// A controller whose log writes to a recorder only.
struct RecordedController {
  // The recorder is registered as an unmanaged target, so the log never deletes it. The destructor
  // body runs before either member is destroyed, so the log drops the pointer while the recorder
  // is still alive.
  RecordedController() : recorder("rec") { controller.log()->registerTarget(&recorder); }
  ~RecordedController() { controller.log()->deregisterTarget(&recorder); }
  CClientController controller;
  logtest::RecordingTarget recorder;
};

// A configured key is parsed into bytes and printed in upper case with '-'. A missing or empty key
// falls back to the caller's build key and logs one warning. The first result is kept: a later
// change to the setting, or another fallback argument, returns the same object with the same
// bytes.
TEST(CMasterControllerStart, SharedKeyComesFromTheConfigurationOrTheBuild) {
  const std::string key = qelm::CConfigNames::systemSharedKey();
  const std::string warning =
      "The config file does not define a shared server key ('system.shared_key'). A default "
      "value will be used.";
  const qelm::CHexStore buildKey("01-02-03-04");
  struct Case {
    const char* name;
    const char* value;  // null: no key
    std::string bytes;
    bool warns;
  };
  const Case cases[] = {
      {"configured", "00-11-22-33", "00-11-22-33", false},
      {"any separator character", "de:ad:BE:ef:01", "DE-AD-BE-EF-01", false},
      {"a separator after the last pair", "00-11-", "00-11", false},
      {"plain pairs, the build's own form", "00112233", "00-11-22-33", false},
      {"plain pairs of any length and case", "deADbeef0102", "DE-AD-BE-EF-01-02", false},
      {"absent", nullptr, "01-02-03-04", true},
      {"empty", "", "01-02-03-04", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedController r;
    // A null value leaves the setting undefined, which differs from setting it to the empty
    // string.
    if (c.value != nullptr) r.controller.config()->set(key, c.value);
    EXPECT_EQ(r.controller.getSharedKey(buildKey).string(), c.bytes);
    // Changed only after the first read, to prove it is never read again.
    r.controller.config()->set(key, "AA-BB");
    qelm::CHexStore& again = r.controller.getSharedKey(qelm::CHexStore("FF-FF-FF-FF"));
    EXPECT_EQ(&again, &r.controller.getSharedKey(buildKey));
    EXPECT_EQ(again.string(), c.bytes) << "kept for the controller's life";
    // Only the first, falling-back read warns; the cached reads that follow log nothing.
    ASSERT_EQ(r.recorder.outputs.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(r.recorder.outputs[0].text, warning);
      EXPECT_EQ(r.recorder.outputs[0].severity, CException::severityWarning);
      EXPECT_EQ(r.recorder.outputs[0].module, "extended");
    }
  }

  // Never read as some other key: each of these is refused.
  struct Bad {
    // The value under test and the exact report that reading it must throw.
    const char* value;
    const char* failure;
  };
  const char* const notHex = "Cannot convert character to nybble. (Invalid hexadecimal character.)";
  // "2G" has a character that is not hex, and "0011223" leaves an odd digit. "0011-2233" mixes the
  // plain and separated forms. "00-11-223" puts a third digit where a separator is due.
  const Bad bad[] = {
      {"00-11-2G-33", notHex},
      {"0011223", notHex},
      {"0011-2233", notHex},
      {"00-11-223",
       "Cannot read the shared server key ('system.shared_key'). (A hexadecimal digit stands "
       "where a separator belongs.)"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.value);
    RecordedController r;
    r.controller.config()->set(key, c.value);
    EXPECT_EQ(failureOf([&] { r.controller.getSharedKey(); }), c.failure);
    // The key is erased after the failure. The build key then comes back, which shows that no part
    // of the bad value was cached.
    r.controller.config()->erase(key);
    EXPECT_EQ(r.controller.getSharedKey(buildKey).string(), "01-02-03-04")
        << "no half key stays from the bad value";
  }
}

// The expected text is the setting cut into pairs, upper-cased and joined by '-'. For example,
// "0a0b" gives "0A-0B". The loop assumes an even number of characters.
TEST(CMasterControllerStart, TheBuildsKeyIsItsSetting) {
  // The test program is built with the same QELM_DEFAULT_SHARED_KEY as the library.
  const std::string setting = QELM_DEFAULT_SHARED_KEY;
  std::string expected;
  for (size_t i = 0; i < setting.size(); i += 2) {
    if (!expected.empty()) expected += "-";
    for (size_t j = i; j < i + 2; ++j) expected += static_cast<char>(std::toupper(setting[j]));
  }
  EXPECT_EQ(CMasterController::defaultSharedKey().string(), expected);
  // The build key is four bytes long.
  EXPECT_EQ(CMasterController::defaultSharedKey().length(), 4u);
  RecordedController r;
  // With no argument the build key is the fallback, so the single warning is logged.
  EXPECT_EQ(r.controller.getSharedKey().string(), expected);
  EXPECT_EQ(r.recorder.outputs.size(), 1u);
}

// Sets the soft limit on open files for one test and restores both limits afterwards.
class OpenFileLimit : public testing::Test {
 protected:
  // Saves both the soft and the hard limit, so TearDown can restore them.
  void SetUp() override { ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &_saved), 0); }
  // Restores both saved limits, including after a skipped or failed test.
  void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &_saved); }
  rlim_t soft() {
    struct rlimit limits;
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    return limits.rlim_cur;
  }
  // Starts from the saved limits and changes only the soft one. Returns false without trying when
  // a finite hard limit is below the wanted value, or when setrlimit refuses.
  bool setSoft(rlim_t value) {
    struct rlimit limits = _saved;
    if (limits.rlim_max != RLIM_INFINITY && limits.rlim_max < value) return false;
    limits.rlim_cur = value;
    return ::setrlimit(RLIMIT_NOFILE, &limits) == 0;
  }

  struct rlimit _saved;
  CClientController controller;
};

// Zero is refused with an exception. Any other request returns 2048. For example, a soft limit of
// 1024 becomes 2048 whether 1 or 5000 was asked for. A soft limit of 4096 stays 4096, although the
// call still returns 2048.
TEST_F(OpenFileLimit, RaisesTheSoftLimitTo2048AndNeverLowersIt) {
  const CException e = exceptionOf([&] { controller.setOpenFileLimit(0); });
  EXPECT_EQ(e.report(), "Cannot set max open file limit to 0. (Invalid limit.)");
  EXPECT_EQ(e.function(), "CMasterController::setOpenFileLimit");

  // The raise to 2048 cannot be tested when the hard limit forbids it.
  if (!setSoft(1024)) GTEST_SKIP() << "the hard limit is below 2048";
  EXPECT_EQ(controller.setOpenFileLimit(1), 2048);
  EXPECT_EQ(soft(), 2048u);
  ASSERT_TRUE(setSoft(1024));
  EXPECT_EQ(controller.setOpenFileLimit(5000), 2048);
  EXPECT_EQ(soft(), 2048u);
  if (!setSoft(4096)) GTEST_SKIP() << "the hard limit is below 4096";
  EXPECT_EQ(controller.setOpenFileLimit(5000), 2048);
  EXPECT_EQ(soft(), 4096u);
}

// In a child process: lowers both limits, asks for more and exits 0 when refused untouched.
[[noreturn]] void askBelowAHardLimit(CMasterController& controller) {
  // Sets soft 512 and hard 1000, so 2048 cannot be reached. Exit code 2 means the limits could not
  // be set, 1 means the call did not return -1 or the soft limit moved, and 0 means success.
  struct rlimit limits;
  limits.rlim_cur = 512;
  limits.rlim_max = 1000;
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) std::_Exit(2);
  const int32_t result = controller.setOpenFileLimit(7);
  ::getrlimit(RLIMIT_NOFILE, &limits);
  std::_Exit(result == -1 && limits.rlim_cur == 512 ? 0 : 1);
}

// Runs in a forked child, so the lowered hard limit ends with the child and the parent keeps its
// own.
TEST_F(OpenFileLimit, AHardLimitBelow2048Refuses) {
  // Lowering the hard limit cannot be undone without privileges: a child process does it.
  EXPECT_EXIT(askBelowAHardLimit(controller), testing::ExitedWithCode(0), "");
}

}  // namespace
