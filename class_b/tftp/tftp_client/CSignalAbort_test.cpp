// The signal watch's place in a reactor: the reactor it joined is the one it leaves, whichever
// is the process-wide instance by then, and a reactor that has let it go is asked nothing more.
#include "tftp_client/CSignalAbort.h"

#include "tftp_client/RecordingReactor_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using reactortest::InstalledInstance;
using reactortest::RecordingReactor;

TEST(CSignalAbort, LeavesTheReactorItJoinedWhateverTheInstanceIsAtItsEnd) {
  RecordingReactor joined;
  RecordingReactor later;
  const InstalledInstance first(joined);
  std::optional<CSignalAbort> signals(std::in_place);
  ASSERT_TRUE(signals->watch([] {}));
  const ACE_HANDLE handle = signals->get_handle();
  ASSERT_TRUE(joined.watches(handle));
  {
    const InstalledInstance second(later);
    signals.reset();
  }
  EXPECT_FALSE(joined.watches(handle)) << "the reactor joined has let the handle go";
  EXPECT_EQ(joined.removals(), std::vector<ACE_HANDLE>{handle});
  EXPECT_TRUE(later.removals().empty()) << "a reactor never joined is asked nothing";
}

// A program's reactor may close before the watch ends (corvala's goes with its dialog).
TEST(CSignalAbort, AsksNothingOfAReactorThatLetItGoWhenClosing) {
  RecordingReactor joined;
  const InstalledInstance installed(joined);
  std::optional<CSignalAbort> signals(std::in_place);
  ASSERT_TRUE(signals->watch([] {}));
  const ACE_HANDLE handle = signals->get_handle();
  ASSERT_EQ(joined.close(), 0);
  ASSERT_FALSE(joined.watches(handle));
  signals.reset();
  EXPECT_TRUE(joined.removals().empty());
}

}  // namespace
