#include "tftp_base/CTFTPErrorCode.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tftp_base/CTFTPOpcode.h"

namespace {

TEST(tftpNames, OpcodeNamesAndDigitsForUnknownOpcodes) {
  struct Case {
    int opcode;
    const char* name;
  };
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
  const CTFTPErrorCode none;
  EXPECT_EQ(int(none), 255);
  EXPECT_EQ(tftpErrorName(none), "no error");
}

TEST(tftpNames, SystemErrorNumbersMapToTftpCodes) {
  struct Case {
    int64_t number;
    int code;
  };
  const Case cases[] = {
      {2, 1},  {3, 1},   {123, 1},  // no such file, path not found, invalid name
      {5, 2},  {13, 2},             // access denied, permission denied
      {17, 6}, {80, 6},             // file exists (C library, Windows)
      {28, 3},                      // no space left on device
      {0, 0},  {112, 0}, {1, 0},  {-2, 0}, {int64_t{1} << 32 | 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(int(tftpErrorFromSystem(c.number)), c.code);
  }
}

}  // namespace
