// corvala: the TFTP client's dialog program (see GuiClient.h).
#include "gui_client/GuiClient.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CSignalAbort.h"

#include <ace/OS_main.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt's offscreen platform plugin keeps a few hundred bytes it never frees; the plugin is a
// system library, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }
#endif

// ACE's main wrapper; on Linux it is the plain main, which ACE's static object manager serves.
int ACE_TMAIN(int argc, ACE_TCHAR* argv[]) {
  // "silent" writes to standard error, which may be a pipe that closes early, and a download may
  // meet the file-size limit: such a write must fail, not end the process.
  CSignalAbort::ignoreWriteSignals();
  return exitStatus(runGui(argc, argv));
}
