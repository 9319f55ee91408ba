#include "gui_client/GuiClient.h"

#include "gui_client/MessageBoxes.h"
#include "gui_client/QCReactor.h"
#include "gui_client/QCReactorInstaller.h"
#include "gui_client/QCTFTPCDlg.h"
#include "standard/CArgParser.h"
#include "standard/CException.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CSignalAbort.h"

#include <QApplication>
#include <QSocketNotifier>

#include <clocale>
#include <functional>
#include <memory>
#include <optional>

namespace {

using qelm::CArgParser;

// Numbers the dialog reads from the command line, checked while the parse is guarded: a bad one
// is a refused command line, not an exception in the middle of the dialog's start.
void checkNumbers(const CArgParser& parser) {
  QCTFTPCDlg::commandLineNumber(parser, "blksize", 0);
  CTFTPLimits::checkRequestedTimeout(QCTFTPCDlg::commandLineNumber(parser, "timeout", 0));
}

// Runs one check of the command line; a refusal shows its report in an "Error" box, also with
// "silent", and returns false.
bool accepted(const std::function<void()>& check) {
  try {
    check();
    return true;
  } catch (const qelm::CException& e) {
    showBox(nullptr, QMessageBox::Critical, "Error", QString::fromLocal8Bit(e.report().c_str()));
    return false;
  }
}

// Closes the program's open boxes but `keep`, as their escape button does.
void closeOpenBoxes(const QWidget* keep) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != keep && window->isVisible() && window->isModal()) window->close();
  }
}

// Closes the program's open boxes and then the dialog, whose loop then ends with a running
// transfer aborted.
void closeAsTheUserDoes(QCTFTPCDlg& dialog) {
  closeOpenBoxes(&dialog);
  dialog.close();
}

// Until the dialog's loop watches the signals, the first one that CSignalAbort caught closes the
// box the start-up shows, inside that box's loop, so that the program ends with the box's exit
// status. The signal stays in CSignalAbort's socket pair: one that comes while no box is open
// takes effect once the dialog's loop runs.
class StartUpBoxesClose {
 public:
  StartUpBoxesClose() {
    const int caught = CSignalAbort::caughtHandle();
    if (caught < 0) return;
    _notifier = std::make_unique<QSocketNotifier>(caught, QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] {
      // The socket stays readable: once is enough.
      _notifier->setEnabled(false);
      closeOpenBoxes(nullptr);
    });
  }

 private:
  std::unique_ptr<QSocketNotifier> _notifier;
};

// The command line's answers that end the program before the dialog: its exit status, or
// nothing when the dialog is to run.
std::optional<int> answeredBeforeTheDialog(CArgParser& parser, int argc, char* argv[]) {
  if (!accepted([&] { parser.parse(argc, argv); })) return CTFTPResult::kCommandLineRefused;
  // Asked for help, the user gets it whatever else the command line holds.
  if (parser.contains("help")) {
    showUsage(parser);
    return 0;
  }
  // Conflicting switches are told before a bad number: the direction and mode come first.
  if (!parser.empty() && !checkTransferOptions(parser)) return CTFTPResult::kConflictingSwitches;
  if (!accepted([&] { checkNumbers(parser); })) return CTFTPResult::kCommandLineRefused;
  return std::nullopt;
}

}  // namespace

CArgParser& guiParser() {
  static CArgParser parser;
  return parser;
}

void registerGuiParameters(CArgParser& parser) {
  parser.addParam("Enable silent mode", "silent", 's', CArgParser::modeSwitch);
  parser.addParam("Show this help text", "help", 'h', CArgParser::modeOptional);
  parser.addParam("Hide the GUI", "nogui", 'n', CArgParser::modeSwitch);
  parser.addParam("Get (download) src file", "get", 'g', CArgParser::modeSwitch);
  parser.addParam("Put (upload) src file", "put", 'p', CArgParser::modeSwitch);
  parser.addParam("Binary mode transfer", "binary", 'b', CArgParser::modeSwitch);
  parser.addParam("ASCII mode transfer", "ascii", 'a', CArgParser::modeSwitch);
  parser.addParam("Timeout for the transfer", "timeout", 't', CArgParser::modeRequired);
  parser.addLongParam("Block size for the transfer", "blksize", CArgParser::modeRequired);
  parser.addLongParam("Server name or address", "server", CArgParser::modeRequired, 0);
  parser.addLongParam("Source file", "src", CArgParser::modeRequired, 1);
  parser.addLongParam("Dest file", "dst", CArgParser::modeRequired, 2);
}

void nameTheSettings() {
  QCoreApplication::setOrganizationName("Vantremo");
  QCoreApplication::setOrganizationDomain("vantremo.example");
  QCoreApplication::setApplicationName("TFTP Client");
}

void keepCFormats() {
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
}

int runGui(int argc, char* argv[]) {
  // The images are in a static library, whose resource initialiser the linker may drop.
  Q_INIT_RESOURCE(corvala);
  CArgParser& parser = guiParser();
  registerGuiParameters(parser);
  QApplication application(argc, argv);
  keepCFormats();
  return runGuiBody(application, parser, argc, argv);
}

int runGuiBody(QApplication& application, CArgParser& parser, int argc, char* argv[]) {
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught from the start, so that none ends the program
  // outright: until the dialog runs, the first closes the box the start-up shows.
  CSignalAbort signals;
  {
    const StartUpBoxesClose closing;
    if (const std::optional<int> answer = answeredBeforeTheDialog(parser, argc, argv)) {
      return *answer;
    }
  }

  nameTheSettings();

  QCReactor reactor;
  QCReactorInstaller installed(reactor);
  QCTFTPCDlg dialog(&parser, &application);
  // From here the signals end the program as the user's close does; one that comes while the
  // dialog starts takes effect once its loop runs.
  const int initialized = dialog.init();
  if (initialized != 0) return initialized;
  // The watch joins the reactor installed above, which lets it go when it closes at the end of
  // the body, before the watch itself ends.
  signals.watch([&dialog] { closeAsTheUserDoes(dialog); });
  dialog.exec();
  return dialog.resultCode();
}

bool checkTransferOptions(CArgParser& parser) {
  if (parser.contains("get") && parser.contains("put")) {
    showError(parser, nullptr, "Error",
              "Cannot specify both '--put' and '--get' on the command line.");
    return false;
  }
  if (parser.contains("ascii") && parser.contains("binary")) {
    showError(parser, nullptr, "Error",
              "Cannot specify both '--ascii' and '--binary' on the command line.");
    return false;
  }
  const bool upload = parser.contains("put");
  parser.setBool("put", upload);
  parser.setBool("get", !upload);
  const bool text = parser.contains("ascii");
  parser.setBool("ascii", text);
  parser.setBool("binary", !text);
  return true;
}

void showUsage(const CArgParser& parser) {
  // The parser lines its usage up in columns of characters, as a terminal shows them.
  showBox(nullptr, QMessageBox::Information, "Command Line Usage",
          QString::fromStdString(parser.usage()), true);
}
