// The usage text of corvalc, as the program named "corvalc" prints it.
#pragma once

namespace corvalctest {

// The whole usage text, kept byte for byte as corvalc prints it. Each short description is padded
// with blanks to one column, so several lines end in trailing spaces. The arguments run in
// alphabetical order of their long names, and the text ends with an empty line after the list. Any
// change to corvalc's help output has to be matched here.
inline const char* const kUsage =
    "usage: corvalc [args] host sourcefile [destfile]\n"
    "\n"
    "example 1: corvalc myhost serverfile.bin\n"
    "example 2: corvalc --put --basic --server=myhost --source=myfile.bin --dest=serverfile.bin\n"
    "example 2: corvalc --get --server=myhost serverfile.bin\n"
    "\n"
    "Full list of arguments:\n"
    "\n"
    "--ascii, -a         Transfer the file in ascii mode                   \n"
    "--basic             Use basic (RFC1350) tftp; disregard all tftp extensions\n"
    "--binary, -i        Transfer the file in binary mode (default)        \n"
    "--blksize           The block size to use during the transfer         \n"
    "--dest              The name of the destination file                  \n"
    "--get, -g           Perform a download from the server (default)      \n"
    "--help, -h          Show help information                             \n"
    "--put, -p           Perform an upload to the server                   \n"
    "--server, -s        The address:port of the tftp server               \n"
    "--source            The name of the source file                       \n"
    "--timeout           The timeout to use during the transfer            \n"
    "\n";

}  // namespace corvalctest
