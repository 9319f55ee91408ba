// corvalc: one TFTP transfer per run (see ConsoleClient.h).
#include "console_client/ConsoleClient.h"
#include "tftp_base/CTFTPResult.h"

#include <ace/OS_main.h>

#include <csignal>

// ACE's main wrapper; on Linux it is the plain main, which ACE's static object manager serves.
int ACE_TMAIN(int argc, ACE_TCHAR* argv[]) {
  // The log goes to standard output, which may be a pipe that closes early: writing to it must
  // fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return exitStatus(runConsole(argc, argv));
}
