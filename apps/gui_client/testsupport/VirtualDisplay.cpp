/*
 * Starts Xvfb, reads the display number it picked from its standard output, then starts openbox on
 * that display and returns only after openbox's start-up command has echoed. Both children run
 * under a long deadline and are ended by `stop`, openbox before Xvfb, whether construction fails
 * part way or the object is destroyed. `pressKeys` does not use the object: each call runs xdotool
 * as a separate short-lived program with its own 10-second limit.
 */
#include "gui_client/testsupport/VirtualDisplay.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace guitest {

namespace {

const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kOpenbox = "/usr/bin/openbox";
const char* const kXdotool = "/usr/bin/xdotool";

// The servers live as long as the test program: ChildProgram's own deadline must not end them.
constexpr std::chrono::hours kLifetime{24};
// Each start-up wait (for Xvfb's number, then for openbox's echo) gets up to this.
constexpr std::chrono::seconds kStartLimit{20};
constexpr std::chrono::seconds kStopLimit{5};
constexpr std::chrono::seconds kKeysLimit{10};

void requireProgram(const char* path) {
  if (::access(path, X_OK) != 0) {
    throw std::runtime_error(std::string(path) + " is missing: run scripts/install-deps");
  }
}

// Ends the program, politely first, and gives what it wrote on standard error.
std::string stop(testsupport::ChildProgram& program) {
  program.kill(SIGTERM);
  // A predicate that never holds turns this into a wait of up to kStopLimit, which is the grace
  // period SIGTERM gets before SIGKILL.
  program.waitForOutput([](const std::string&) { return false; }, kStopLimit);
  program.kill(SIGKILL);
  return program.wait().err;
}

::testing::AssertionResult runXdotool(const std::vector<std::string>& args) {
  testsupport::ProgramOptions options;
  options.limit = kKeysLimit;
  const testsupport::ProgramRun run = testsupport::runProgram(kXdotool, args, options);
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "xdotool ended with " << run.status << " (signal " << run.signal << "): " << run.err;
}

}  // namespace

VirtualDisplay::VirtualDisplay() : _home("corvala-display-") {
  // All three are checked first, so a missing xdotool fails here instead of at the first key
  // press.
  for (const char* program : {kXvfb, kOpenbox, kXdotool}) requireProgram(program);

  testsupport::ProgramOptions serverOptions;
  serverOptions.limit = kLifetime;
  // -displayfd: the server takes the first free display number and writes it on that descriptor.
  _server = std::make_unique<testsupport::ChildProgram>(
      kXvfb,
      std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten",
                               "tcp"},
      serverOptions);
  // The first newline shows that the whole display number has been written.
  const bool numbered = _server->waitForOutput(
      [](const std::string& out) { return out.find('\n') != std::string::npos; }, kStartLimit);
  if (!numbered) throw std::runtime_error("Xvfb did not start: " + stop(*_server));
  const std::string out = _server->outSoFar();
  // For example, output "99\n" gives ":99".
  _name = ":" + out.substr(0, out.find('\n'));

  testsupport::ProgramOptions managerOptions;
  managerOptions.limit = kLifetime;
  // Pointing these folders into the temporary home keeps openbox away from the user's own
  // configuration and cache.
  managerOptions.environment = {"DISPLAY=" + _name, "XDG_CONFIG_HOME=" + _home.file("config"),
                                "XDG_CACHE_HOME=" + _home.file("cache")};
  // openbox runs its start-up command once it manages the screen.
  _windowManager = std::make_unique<testsupport::ChildProgram>(
      kOpenbox, std::vector<std::string>{"--sm-disable", "--startup", "/bin/echo managing"},
      managerOptions);
  const bool managing = _windowManager->waitForOutput(
      [](const std::string& text) { return text.find("managing\n") != std::string::npos; },
      kStartLimit);
  // A constructor that throws gets no destructor call, so both children that have started are
  // stopped here before throwing.
  if (!managing) {
    const std::string error = stop(*_windowManager);
    stop(*_server);
    throw std::runtime_error("openbox did not start on " + _name + ": " + error);
  }
}

VirtualDisplay::~VirtualDisplay() {
  // openbox is stopped first, while its display still exists.
  stop(*_windowManager);
  stop(*_server);
}

::testing::AssertionResult pressKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"key", "--delay", "20"};
  args.insert(args.end(), keys.begin(), keys.end());
  return runXdotool(args);
}

}  // namespace guitest
