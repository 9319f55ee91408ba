/*
 * Drives the event-object registration policy without a reactor around it. The tests cover where
 * registrations land in its table, how a repeated handle is handled, which handles are refused and
 * with what errno, and the limit of one wait. They also cover partial and full removal, closing
 * the table, how table sizes are reported, and how the timer queue is kept across opens. A last
 * test checks that the base policy instead indexes its table by handle value and refuses bind.
 */
#include "ace_ext/CW32ReactorRegistrationPolicy.h"

#include <gtest/gtest.h>

#include "ace_ext/CGeneralReactor.h"
#include "ace_ext/RecordingHandler_test.h"

#include <ace/Timer_Heap.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

constexpr ACE_Reactor_Mask READ = ACE_Event_Handler::READ_MASK;
constexpr ACE_Reactor_Mask WRITE = ACE_Event_Handler::WRITE_MASK;
constexpr ACE_Reactor_Mask EXCEPT = ACE_Event_Handler::EXCEPT_MASK;
constexpr ACE_Reactor_Mask ALL = ACE_Event_Handler::ALL_EVENTS_MASK;

// The policy as the reactor builds it, opened but without a reactor around it (its wake-up
// channel is made, not registered).
class CW32ReactorRegistrationPolicyTest : public ::testing::Test {
 protected:
  // The table opens with entry 0 counted as used but free, so the first registration takes index 0
  // without growing the used count.
  void SetUp() override { ASSERT_EQ(_policy.open(1024, nullptr, nullptr), 0); }

  // registerHandler returns 0 on success, not the table index; indexOf gives the index.
  int add(RecordingHandler& handler, ACE_Reactor_Mask mask) {
    return _policy.registerHandler(handler.handle, CEventHandlerPtr(&handler), mask);
  }
  // findHandler leaves the index untouched when nothing matches, so an unknown handle gives -1.
  int64_t indexOf(ACE_HANDLE handle) {
    int64_t index = -1;
    _policy.findHandler(handle, &index);
    return index;
  }
  int32_t maskOf(ACE_HANDLE handle) {
    return _policy.handleSet(CReactorHandleSetMgr::kWaitSet)
        .applyMask(ACE_Reactor::GET_MASK, 0, handle);
  }
  // The cast holds because the policy's constructor installs a CW32ReactorHandleSetMgr.
  CW32ReactorEventHandleSet& events() {
    return static_cast<CW32ReactorHandleSetMgr*>(_policy.handleSetManager())->eventHandles();
  }

  RecordingHandler _first;
  RecordingHandler _second;
  CW32ReactorRegistration _policy;
};

TEST_F(CW32ReactorRegistrationPolicyTest, RegistrationsTakeTheFirstFreeIndexThenAppend) {
  EXPECT_EQ(_policy.usedCount(), 1);
  EXPECT_EQ(add(_first, READ), 0);
  EXPECT_EQ(indexOf(_first.handle), 0);
  EXPECT_EQ(_policy.usedCount(), 1);

  // The flag is cleared here so the check below proves this registration set it again.
  _policy.setStateChanged(false);
  EXPECT_EQ(add(_second, READ | EXCEPT), 0);
  // No free entry lies below the used count, so _findSlot gives -1 and _bindSlot appends at index
  // 1, raising the used count from 1 to 2.
  EXPECT_EQ(indexOf(_second.handle), 1);
  EXPECT_EQ(_policy.usedCount(), 2);
  EXPECT_TRUE(_policy.stateChanged());
  EXPECT_EQ(maskOf(_second.handle), READ | EXCEPT);
  EXPECT_EQ(events().eventHandleAt(1)->networkEvents(), 0x25);

  // A freed index below is taken again before the table grows.
  EXPECT_EQ(_policy.removeHandler(_first.handle, ALL), 0);
  RecordingHandler third;
  // Removing _first freed index 0 without shrinking the used count, because index 0 + 1 is not the
  // used count of 2; _findSlot finds that free entry first.
  EXPECT_EQ(add(third, WRITE), 0);
  EXPECT_EQ(indexOf(third.handle), 0);
  EXPECT_EQ(_policy.usedCount(), 2);
}

TEST_F(CW32ReactorRegistrationPolicyTest, TheSameHandleAgainAddsBitsOrGetsAFurtherEntry) {
  ASSERT_EQ(add(_first, READ), 0);
  // The same handler on the same handle makes _findSlot return the existing index; _bindSlot keeps
  // its set handle, and the masks merge.
  ASSERT_EQ(add(_first, WRITE), 0);
  EXPECT_EQ(_policy.usedCount(), 1) << "the same handler keeps its entry";
  EXPECT_EQ(maskOf(_first.handle), READ | WRITE);
  EXPECT_EQ(events().size(), 1u);

  // Another handler on the same handle: a second entry; look-ups find the first.
  ASSERT_EQ(_policy.registerHandler(_first.handle, CEventHandlerPtr(&_second), EXCEPT), 0);
  EXPECT_EQ(_policy.usedCount(), 2);
  EXPECT_EQ(_policy.findHandler(_first.handle).get(), &_first);
}

TEST_F(CW32ReactorRegistrationPolicyTest, HandlesTheTableCannotTakeAreRefused) {
  RecordingHandler unbound;
  unbound.handle = ACE_INVALID_HANDLE;
  struct Case {
    const char* name;
    ACE_HANDLE handle;
    ACE_Event_Handler* handler;
  };
  // Each case is refused before anything is bound, so the checks after the loop find the used
  // count still 1, the wait set empty and no event handles.
  const Case cases[] = {
      {"no handle given nor one of its own", ACE_INVALID_HANDLE, &unbound},
      {"beyond what a handle set holds", ACE_Handle_Set::MAXSIZE, &_first},
      {"far beyond", 70000, &_first},
      {"no handler", _first.handle, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // errno is cleared first so EINVAL can only come from this call.
    errno = 0;
    EXPECT_EQ(_policy.registerHandler(c.handle, CEventHandlerPtr(c.handler), READ), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(_policy.usedCount(), 1);
  EXPECT_FALSE(_policy.handleSet(CReactorHandleSetMgr::kWaitSet).hasHandles());
  EXPECT_EQ(events().size(), 0u);
}

TEST_F(CW32ReactorRegistrationPolicyTest, AFullTableRefusesWithENOMEM) {
  // Reopening with size 2 gives two entries: index 0, then index 1 by appending; the third finds
  // no free entry and a full table.
  ASSERT_EQ(_policy.open(2, nullptr, nullptr), 0);
  ASSERT_EQ(add(_first, READ), 0);
  ASSERT_EQ(add(_second, READ), 0);
  RecordingHandler third;
  errno = 0;
  EXPECT_EQ(add(third, READ), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_FALSE(_policy.handleSet(CReactorHandleSetMgr::kWaitSet).isRegistered(third.handle));
}

// One wait takes at most 64 objects: a 65th registration must be refused rather than push the
// first ones (the wake-up channel among them) out of every wait.
TEST_F(CW32ReactorRegistrationPolicyTest, ARegistrationBeyondSixtyFourWaitObjectsIsRefused) {
  std::vector<std::unique_ptr<RecordingHandler>> handlers;
  // Every wait index from 0 to 63 is filled.
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    handlers.push_back(std::make_unique<RecordingHandler>());
    ASSERT_EQ(add(*handlers.back(), READ), 0) << i;
  }
  RecordingHandler oneTooMany;
  errno = 0;
  // The table holds at most MAXIMUM_WAIT_OBJECTS entries, so _bindSlot finds the used count at the
  // table size and fails with ENOMEM.
  EXPECT_EQ(add(oneTooMany, READ), -1);
  EXPECT_EQ(errno, ENOMEM);
  CW32ReactorWaitObjects objects;
  events().waitObjects(objects);
  ASSERT_EQ(objects.count, 64u);
  // Key 0 is still the first object waited on, so nothing was pushed out.
  EXPECT_EQ(objects.keys[0], 0);
  // Closing calls handle_close on every handler, so it must run while these heap handlers still
  // exist; the fixture's policy outlives them.
  _policy._closeTable();
}

TEST_F(CW32ReactorRegistrationPolicyTest, RemovingBitsUnbindsOnlyWhenNoneAreLeft) {
  errno = 0;
  // Nothing is registered yet, so the removal fails with ENOENT.
  EXPECT_EQ(_policy.removeHandler(_first.handle, READ), -1);
  EXPECT_EQ(errno, ENOENT);

  ASSERT_EQ(add(_first, READ), 0);
  ASSERT_EQ(add(_second, READ | EXCEPT), 0);
  // EXCEPT stays registered, so the entry stays bound; only READ is reported to handle_close, and
  // the event handle selects nothing.
  EXPECT_EQ(_policy.removeHandler(_second.handle, READ), 0);
  ASSERT_EQ(_second.closes.size(), 1u);
  EXPECT_EQ(_second.closes[0], std::make_pair(_second.handle, READ));
  EXPECT_EQ(indexOf(_second.handle), 1) << "EXCEPT keeps it bound";
  EXPECT_EQ(events().eventHandleAt(1)->networkEvents(), 0) << "nothing left to select";

  // DONT_CALL suppresses handle_close. With no bits left the entry is unbound and its event handle
  // deleted. _unbindSlot shrinks the used count from 2 past the free entry at 1 to 1, since entry
  // 0 is still in use.
  EXPECT_EQ(_policy.removeHandler(_second.handle, EXCEPT | ACE_Event_Handler::DONT_CALL), 0);
  EXPECT_EQ(_second.closes.size(), 1u) << "DONT_CALL: no handle_close";
  EXPECT_TRUE(_policy.findHandler(_second.handle).isNull());
  EXPECT_EQ(events().eventHandleAt(1), nullptr);
  EXPECT_EQ(_policy.usedCount(), 1);
}

TEST_F(CW32ReactorRegistrationPolicyTest, ClosingTheTableClosesEveryHandlerAndEndsRegistration) {
  ASSERT_EQ(add(_first, READ), 0);
  ASSERT_EQ(add(_second, READ | EXCEPT), 0);
  // Each handler is closed once with the full mask, and the event handles and wait set are
  // emptied.
  EXPECT_EQ(_policy._closeTable(), 0);
  ASSERT_EQ(_first.closes.size(), 1u);
  EXPECT_EQ(_first.closes[0], std::make_pair(_first.handle, ALL));
  ASSERT_EQ(_second.closes.size(), 1u);
  EXPECT_EQ(events().size(), 0u);
  EXPECT_FALSE(_policy.handleSet(CReactorHandleSetMgr::kWaitSet).hasHandles());

  // After the close, registration fails and lookups find nothing, and a second close still returns
  // 0.
  EXPECT_EQ(add(_first, READ), -1);
  EXPECT_TRUE(_policy.findHandler(_first.handle).isNull());
  EXPECT_EQ(_policy._closeTable(), 0);
}

TEST_F(CW32ReactorRegistrationPolicyTest, TableSizesAndTheirResults) {
  struct Case {
    const char* name;
    int64_t size;
    int result;
    int error;
    int registration;
  };
  // Each case gives the result and errno of _openTable and whether a registration then succeeds. A
  // size of 1025 is reported as unsupported, but a table is still made; -2 gives an empty table
  // that refuses registration.
  const Case cases[] = {
      {"the console program's size", 1024, 0, 0, 0},
      {"as many as possible", -1, 0, 0, 0},
      {"above what a handle set holds: made all the same", 1025, -1, ENOTSUP, 0},
      {"below -1: an empty table", -2, -1, EINVAL, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(_policy._openTable(c.size), c.result);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(add(_first, READ), c.registration);
    // Each case closes its table so the next one opens a fresh one.
    _policy._closeTable();
  }
}

TEST_F(CW32ReactorRegistrationPolicyTest, TheTimerQueueAndItsTimersOutlastAPlainOpen) {
  ACE_Timer_Queue* owned = _policy.timerQueue().get();
  ASSERT_NE(owned, nullptr);
  owned->schedule(&_first, nullptr, owned->gettimeofday() + ACE_Time_Value(60));
  // An open with no queue given keeps the current queue and its pending timer.
  ASSERT_EQ(_policy.open(1024, nullptr, nullptr), 0);
  EXPECT_EQ(_policy.timerQueue().get(), owned);
  EXPECT_FALSE(owned->is_empty());

  ACE_Timer_Heap given;
  ASSERT_EQ(_policy.open(1024, nullptr, &given), 0);
  EXPECT_EQ(_policy.timerQueue().get(), &given);
  // A null queue on open keeps the one given before; only setTimerQueue(nullptr) replaces it with
  // a new heap.
  ASSERT_EQ(_policy.open(1024, nullptr, nullptr), 0);
  EXPECT_EQ(_policy.timerQueue().get(), &given) << "the current queue stays";
  _policy.setTimerQueue(nullptr);
  EXPECT_NE(_policy.timerQueue().get(), &given) << "a new heap replaces it; the given one lives on";
}

// The base policy keeps its table by handle value, as a select-style reactor would.
using CReactorHandleSetPtr =
    qelm::CGeneralPtr<CReactorHandleSet, qelm::CMTNotOwnerPolicy, qelm::CNoMethodLockPolicy,
                      qelm::CObjectLockPolicy, qelm::CConstructorDeepCopyPolicy, qelm::CLockProxy,
                      qelm::CWordTftpClient>;
using CHandleIndexedPolicy =
    CReactorRegistrationPolicy<ACE_Token, CEventHandlerPtr, CReactorHandleSetPtr, CTimerQueuePtr,
                               CReactorNotifyPtr, qelm::CWordTftpClient>;

TEST(CReactorRegistrationPolicy, TheTableIsIndexedByHandle) {
  RecordingHandler handler;
  RecordingHandler other;
  CHandleIndexedPolicy policy(nullptr);
  ASSERT_EQ(policy.open(1024, nullptr, nullptr), 0);
  EXPECT_FALSE(policy.usesEventAssociations());
  ASSERT_EQ(policy.registerHandler(handler.handle, CEventHandlerPtr(&handler), READ), 0);
  int64_t index = -1;
  EXPECT_EQ(policy.findHandler(handler.handle, &index).get(), &handler);
  // Here the index is the handle value itself, so a handle of 7 gives index 7 and a used count of
  // 8.
  EXPECT_EQ(index, handler.handle);
  EXPECT_EQ(policy.usedCount(), handler.handle + 1);
  EXPECT_EQ(policy.registerHandler(handler.handle, CEventHandlerPtr(&other), READ), -1)
      << "a handle has one handler";
  try {
    // The base policy has no event objects to bind to and throws instead of returning -1.
    policy.bind(CEventHandlerPtr(&handler), handler.handle);
    ADD_FAILURE() << "bind succeeded";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Invalid bind to reactor.");
    EXPECT_EQ(e.module(), "tftp_client");
    EXPECT_EQ(e.file(), "class_a/ace_ext/CReactorRegistrationPolicy");
  }

  EXPECT_EQ(policy.removeHandler(handler.handle, READ), 0);
  EXPECT_EQ(handler.closes.size(), 1u);
  EXPECT_TRUE(policy.findHandler(handler.handle).isNull());
  // Removing the only handler brings the used count back to 0, since no handle value stays in use.
  EXPECT_EQ(policy.usedCount(), 0);
}

}  // namespace
