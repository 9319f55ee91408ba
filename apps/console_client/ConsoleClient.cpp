#include "console_client/ConsoleClient.h"

#include "standard/CException.h"
#include "standard/qelm_text.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CSignalAbort.h"
#include "tftp_client/CTFTPClient.h"

#include <cstdint>
#include <iostream>
#include <string>

namespace {

using qelm::CArgParser;

void registerParameters(CArgParser& parser) {
  parser.addParam("The address:port of the tftp server", "server", 's', CArgParser::modeRequired,
                  0);
  parser.addLongParam("The name of the source file", "source", CArgParser::modeRequired, 1);
  parser.addLongParam("The name of the destination file", "dest", CArgParser::modeRequired, 2);
  parser.addParam("Perform a download from the server (default)", "get", 'g',
                  CArgParser::modeSwitch);
  parser.addParam("Perform an upload to the server", "put", 'p', CArgParser::modeSwitch);
  parser.addParam("Transfer the file in ascii mode", "ascii", 'a', CArgParser::modeSwitch);
  parser.addParam("Transfer the file in binary mode (default)", "binary", 'i',
                  CArgParser::modeSwitch);
  parser.addLongParam("The timeout to use during the transfer", "timeout",
                      CArgParser::modeRequired);
  parser.addLongParam("The block size to use during the transfer", "blksize",
                      CArgParser::modeRequired);
  parser.addLongParam("Use basic (RFC1350) tftp; disregard all tftp extensions", "basic",
                      CArgParser::modeSwitch);
  parser.addParam("Show help information", "help", 'h', CArgParser::modeOptional);
}

std::string fileNamePart(const std::string& path) {
  std::string directory;
  std::string name;
  split_path(path, directory, name);
  return name;
}

}  // namespace

int runConsole(int argc, char* argv[]) {
  CArgParser parser;
  try {
    registerParameters(parser);
    parser.parse(argc, argv);
    const std::string program = argc > 0 ? argv[0] : "";
    if (parser.contains("help") || argc <= 1) {
      printUsage(program, parser, std::cout);
      return 0;
    }
    // A call that names a transfer without its server or source (an empty shell variable) is
    // refused, so that no script takes "nothing transferred" for "transferred".
    if (parser.valueOr("server", "").empty() || parser.valueOr("source", "").empty()) {
      printUsage(program, parser, std::cerr);
      return CTFTPResult::kCommandLineRefused;
    }

    const bool upload = parser.contains("put");
    const bool text = parser.contains("ascii");
    const int32_t blockSize = parser.getLong("blksize", CTFTPLimits::kDefaultBlockSize);
    const int32_t timeout = parser.getLong("timeout", CTFTPLimits::kDefaultTimeoutSeconds);
    CTFTPLimits::checkRequestedTimeout(timeout);
    const std::string server = parser.value("server");
    const std::string source = parser.value("source");
    std::string destination = parser.value("dest");
    if (destination.empty()) destination = fileNamePart(source);

    // From here a signal ends the transfer through the engine, not the process.
    CSignalAbort signals;
    CTFTPClient engine(nullptr);
    // Watched before the engine's socket is registered: the reactor waits on its objects in the
    // order of registration and polls those after the one that woke it, so the socket that wakes
    // it for every block comes last and its wake-up needs no second poll.
    signals.watch([&engine] { engine.abort(); });
    // A failed initialisation shows as the transfer's failure.
    engine.initialize(true);
    engine.setOptionsEnabled(!parser.contains("basic"));
    if (upload) {
      return engine.transfer(server, false, !text, true, blockSize, timeout, "./", destination,
                             source);
    }
    return engine.transfer(server, true, !text, true, blockSize, timeout, "./", source,
                           destination);
  } catch (const qelm::CException& e) {
    std::cerr << e.report() << std::endl;
    return CTFTPResult::kCommandLineRefused;
  }
}

void printUsage(const std::string& programPath, const CArgParser& parser, std::ostream& out) {
  const std::string name = fileNamePart(programPath);
  out << "usage: " << name << " [args] host sourcefile [destfile]\n"
      << "\n"
      << "example 1: " << name << " myhost serverfile.bin\n"
      << "example 2: " << name
      << " --put --basic --server=myhost --source=myfile.bin --dest=serverfile.bin\n"
      << "example 2: " << name << " --get --server=myhost serverfile.bin\n"
      << "\n"
      << "Full list of arguments:\n"
      << "\n"
      << parser.usage() << "\n"
      << std::flush;
}
