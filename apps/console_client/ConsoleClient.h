// The console program's main body: one TFTP transfer described by the command line, the engine's
// log lines on standard output, the result as the exit code. One thread.
#pragma once

#include "standard/CArgParser.h"

#include <iostream>
#include <string>

/// Registers the eleven parameters, parses `argv`, and prints the usage text on standard output
/// (returning 0) when "help" is given or there are no arguments at all. Arguments that leave the
/// server or the source missing or empty print it on standard error and return 1. Otherwise runs
/// one transfer with an engine of its own and returns the engine's result code; SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT abort it (300, see tftp_client/CSignalAbort.h). A command line the parser
/// refuses, a "blksize" or "timeout" that is no 32-bit number, or a "timeout" above 255 seconds
/// puts the exception's report on standard error and returns 1.
int runConsole(int argc, char* argv[]);

/// Writes the usage text for the program named by `programPath` (its file-name part) and the
/// parser's parameters to `out`.
void printUsage(const std::string& programPath, const qelm::CArgParser& parser,
                std::ostream& out = std::cout);
