// corvala's main body: the command line, the Qt application, the reactor inside Qt's event loop,
// the main dialog and the exit code. One thread.
#pragma once

class QApplication;

namespace qelm {
class CArgParser;
}

/// The process-wide parser (made before main runs, gone at exit).
qelm::CArgParser& guiParser();

/// Registers corvala's twelve parameters on `parser`: "silent", "help", "nogui", "get", "put",
/// "binary", "ascii", "timeout", "blksize", and "server", "src", "dst" (also at positions 0 to 2).
void registerGuiParameters(qelm::CArgParser& parser);

/// Names the stored settings: organisation "Vantremo" ("vantremo.example"), application "TFTP
/// Client". The settings file follows these names.
void nameTheSettings();

/// Puts the C library's number and time formats back to "C" after QApplication switched them to
/// the user's locale: the library formats and parses numbers and times in "C".
void keepCFormats();

/// The whole program: registers the images and the parameters on guiParser(), makes the
/// QApplication (the C library's number and time formats kept at "C"), then runGuiBody. Returns
/// the exit code (before exitStatus).
int runGui(int argc, char* argv[]);

/// Everything after the application exists, with the parameters registered on `parser`:
/// - parses argv; a command line the parser refuses shows the report in an "Error" box (also
///   with "silent") and returns 1;
/// - "help": the usage box, 0, whatever else the command line holds;
/// - a "timeout" or "blksize" that is no 32-bit number, or a "timeout" above 255: as a refused
///   command line;
/// - with anything on the command line, conflicting switches return 2 (see
///   checkTransferOptions);
/// - names the stored settings, installs a QCReactor as the process-wide reactor, makes the main
///   dialog and runs its init (a failure returns the engine's initialisation result) and its
///   modal loop; returns the dialog's result code once the user has closed it.
/// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught from the start. One that comes while a box of
/// the start-up is open (the usage text, a refused command line, conflicting switches) closes it
/// as its escape button does, and the return is that box's. During the dialog one closes its
/// boxes and the dialog as the user does (a running transfer is aborted; in command-line mode the
/// result is then 300). A second signal ends the process at once (see CSignalAbort).
int runGuiBody(QApplication& application, qelm::CArgParser& parser, int argc, char* argv[]);

/// False, after an "Error" (showError) naming the pair, when the parser holds both "get" and
/// "put", or else both "ascii" and "binary". Otherwise true, with "get"/"put" and
/// "ascii"/"binary" stored as "true"/"false" (download and binary unless told otherwise).
bool checkTransferOptions(qelm::CArgParser& parser);

/// The parser's usage text in a "Command Line Usage" box, also with "silent", in a fixed-pitch
/// font so that its columns line up.
void showUsage(const qelm::CArgParser& parser);
