// corvalc: one TFTP transfer per run (see ConsoleClient.h).
#include "console_client/ConsoleClient.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CSignalAbort.h"

#include <ace/OS_main.h>

// ACE's main wrapper; on Linux it is the plain main, which ACE's static object manager serves.
int ACE_TMAIN(int argc, ACE_TCHAR* argv[]) {
  // The log goes to standard output, which may be a pipe that closes early, and a download may
  // meet the file-size limit: such a write must fail, not end the process.
  CSignalAbort::ignoreWriteSignals();
  return exitStatus(runConsole(argc, argv));
}
