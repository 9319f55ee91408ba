/*
 * Checks the opcode and error-code name tables and the errno mapping, each as a table of cases
 * looped under SCOPED_TRACE so that a failure names the input behind it.
 */
#include "tftp_base/CTFTPErrorCode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "tftp_base/CTFTPOpcode.h"

namespace {

TEST(tftpNames, OpcodeNamesAndDigitsForUnknownOpcodes) {
  struct Case {
    int opcode;
    const char* name;
  };
  // 0, 7 and -3 lie outside opcodes 1 to 6 and come back as their digits.
  const Case cases[] = {
      {1, "rrq"}, {2, "wrq"}, {3, "data"}, {4, "ack"}, {5, "error"},
      {6, "oack"}, {0, "0"}, {7, "7"},    {-3, "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(tftpOpcodeName(c.opcode), c.name);
  }
  EXPECT_EQ(tftpOpcodeName(CTFTPOpcode()), "0") << "a default opcode is none";
}

TEST(tftpNames, ErrorNamesAndDigitsForUnknownCodes) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {0, "undefined"},      {1, "file not found"}, {2, "access_denied"},
      {3, "disk full"},      {4, "illegal opcode"}, {5, "unknown tid"},
      {6, "file exists"},    {7, "no such user"},   {8, "option negotiation error"},
      {255, "no error"},     {9, "9"},              {254, "254"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(tftpErrorName(c.code), c.name);
  }
  // A default-constructed code holds 255, so a session that never failed names itself "no error".
  const CTFTPErrorCode none;
  EXPECT_EQ(int(none), 255);
  EXPECT_EQ(tftpErrorName(none), "no error");
}

TEST(tftpNames, SystemErrorNumbersMapToTftpCodes) {
  struct Case {
    int64_t number;
    int code;
  };
  // Zero, a negated errno and an errno with bit 32 set all map to 0, because only exact positive
  // errno values have cases.
  const Case cases[] = {
      {ENOENT, 1},    {ENOTDIR, 1},                 // nothing of that name
      {EACCES, 2},    {EPERM, 2},    {EROFS, 2},    // not allowed
      {ENOSPC, 3},    {EDQUOT, 3},                  // no room
      {EEXIST, 6},                                  // the name is taken
      {EIO, 0},       {EFBIG, 0},    {ENOMEDIUM, 0},  // failures TFTP has no code for
      {ESRCH, 0},     {ELIBBAD, 0},                 // numbers that meant other things elsewhere
      {0, 0},         {-ENOENT, 0},  {int64_t{1} << 32 | ENOENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(int(tftpErrorFromSystem(c.number)), c.code);
  }
}

}  // namespace
