/*
 * Checks that exitStatus maps each result, across every range's edges, to the expected 8-bit
 * status.
 */
#include "tftp_base/CTFTPResult.h"

#include <gtest/gtest.h>

namespace {

TEST(exitStatus, KeepsEightBitsAndNeverHidesAFailure) {
  struct Case {
    int result;
    int status;
  };
  // Worked edges: 256 and 299 give 255; 300 & 255 gives 44, 308 gives 52; 309 and -1 (running)
  // give 255.
  const Case cases[] = {{0, 0},     {1, 1},     {2, 2},     {100, 100}, {102, 102}, {200, 200},
                        {209, 209}, {213, 213}, {255, 255}, {256, 255}, {299, 255}, {300, 44},
                        {301, 45},  {308, 52},  {309, 255}, {555, 255}, {-1, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(exitStatus(c.result), c.status);
  }
}

}  // namespace
