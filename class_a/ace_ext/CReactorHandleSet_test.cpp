/*
 * Exercises CReactorHandleSet through gtest. The tests cover how applyMask's four operations
 * spread event classes over the read, write and exception sets and what they return, that a bad
 * operation or mask throws and leaves the sets as they were, that handles a set cannot hold are
 * dropped, and the counting, moving, copying and checkMask helpers.
 */
#include "ace_ext/CReactorHandleSet.h"

#include <gtest/gtest.h>

#include "ace_ext/EventMasks_test.h"
#include "standard/CException.h"

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>

using namespace reactortest;

namespace {

constexpr int GET = ACE_Reactor::GET_MASK;
constexpr int SET = ACE_Reactor::SET_MASK;
constexpr int ADD = ACE_Reactor::ADD_MASK;
constexpr int CLR = ACE_Reactor::CLR_MASK;

// Starts at -1 so a test would notice if currentMask wrote nothing; a handle in no set comes back
// as 0.
int32_t maskOf(const CReactorHandleSet& set, ACE_HANDLE handle) {
  int32_t mask = -1;
  set.currentMask(handle, mask);
  return mask;
}

TEST(CReactorHandleSet, ApplyMaskGroupsEventClassesIntoTheThreeSets) {
  struct Case {
    const char* name;
    int32_t before;  // READ/WRITE/EXCEPT bits the handle holds
    int operation;
    int32_t mask;
    int32_t after;
  };
  // Worked case: "clear accept" starts with READ|WRITE|EXCEPT, and ACCEPT touches only the read
  // set, so CLR leaves WRITE|EXCEPT and returns the former READ|WRITE|EXCEPT.
  const Case cases[] = {
      {"connect fills all three", 0, ADD, CONNECT, READ | WRITE | EXCEPT},
      {"accept lands in the read set", 0, ADD, ACCEPT, READ},
      {"set keeps only what it names", WRITE | EXCEPT, SET, READ, READ},
      {"clear accept removes read only", READ | WRITE | EXCEPT, CLR, ACCEPT, WRITE | EXCEPT},
      {"clear connect empties all", READ | WRITE | EXCEPT, CLR, CONNECT, 0},
      {"get changes nothing", READ | EXCEPT, GET, WRITE, READ | EXCEPT},
      {"add keeps what was there", READ, ADD, EXCEPT, READ | EXCEPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CReactorHandleSet set;
    set.setBits(5, c.before);
    // Handle 9 sits in all three sets so each case also shows that working on handle 5 leaves
    // other handles alone.
    set.setBits(9, READ | WRITE | EXCEPT);
    EXPECT_EQ(set.applyMask(c.operation, c.mask, 5), c.before) << "returns the former mask";
    EXPECT_EQ(maskOf(set, 5), c.after);
    EXPECT_EQ(maskOf(set, 9), READ | WRITE | EXCEPT) << "other handles are untouched";
  }
}

TEST(CReactorHandleSet, InvalidMaskOrOperationThrowsAndChangesNothing) {
  CReactorHandleSet set;
  set.setBits(4, READ);
  try {
    // 5 is taken as an operation outside GET, SET, ADD and CLR, so applyMask must throw before
    // touching handle 4.
    set.applyMask(5, WRITE, 4);
    ADD_FAILURE() << "operation 5 was applied";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Failed to apply reactor mask.");
    EXPECT_EQ(e.reason().templateText(), "Invalid mask.");
    EXPECT_EQ(e.module(), "ace_ext");
    EXPECT_EQ(e.file(), "class_a/ace_ext/CReactorHandleSet");
  }
  EXPECT_EQ(maskOf(set, 4), READ);
  try {
    // ACCEPT has no set of its own, so getWaitObjects refuses it even though applyMask maps it to
    // the read set.
    set.getWaitObjects(ACCEPT);
    ADD_FAILURE() << "a set was given for ACCEPT";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Failed to get reactor wait objects.");
    EXPECT_EQ(e.reason().templateText(), "Invalid mask.");
  }
  EXPECT_TRUE(set.getWaitObjects(READ).is_set(4));
  EXPECT_FALSE(set.getWaitObjects(WRITE).is_set(4));
}

TEST(CReactorHandleSet, HandlesOutsideWhatASetHoldsAreNeverStored) {
  CReactorHandleSet set;
  for (ACE_HANDLE handle :
       {ACE_HANDLE{ACE_INVALID_HANDLE}, ACE_HANDLE{ACE_Handle_Set::MAXSIZE}, 5000}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(set.applyMask(ADD, CONNECT, handle), 0);
    set.setBits(handle, READ | WRITE | EXCEPT);
    EXPECT_FALSE(set.isRegistered(handle));
    EXPECT_EQ(maskOf(set, handle), 0);
  }
  EXPECT_FALSE(set.hasHandles());
  EXPECT_EQ(set.maxHandle(), ACE_INVALID_HANDLE);
}

TEST(CReactorHandleSet, CountsMovesAndCopies) {
  CReactorHandleSet source;
  source.setBits(3, READ | EXCEPT);
  source.setBits(7, WRITE);
  // 3 = handle 3 counted twice (read and exception set) plus handle 7 once (write set).
  EXPECT_EQ(source.handleCount(), 3u);
  EXPECT_EQ(source.maxHandle(), 7);
  EXPECT_TRUE(source.isRegisteredFor(3, EXCEPT));
  EXPECT_FALSE(source.isRegisteredFor(3, WRITE));

  CReactorHandleSet target;
  target.moveHandle(7, source);
  EXPECT_EQ(maskOf(target, 7), WRITE) << "only the write bit moves";
  EXPECT_FALSE(source.isRegistered(7));
  EXPECT_EQ(maskOf(source, 3), READ | EXCEPT);

  // copyFrom overwrites all three sets of target, so the 7 moved in just before disappears.
  target.copyFrom(source);
  EXPECT_EQ(maskOf(target, 3), READ | EXCEPT);
  EXPECT_FALSE(target.isRegistered(7)) << "a copy replaces what was there";
  target.clearBits(3, READ);
  EXPECT_EQ(maskOf(target, 3), EXCEPT);
  target.reset();
  EXPECT_FALSE(target.hasHandles());
}

TEST(CReactorHandleSet, CheckMaskAsksForEveryRequestedClass) {
  CReactorHandleSet set;
  set.setBits(6, READ | EXCEPT);
  struct Case {
    const char* name;
    int32_t mask;
    bool registered;
  };
  // CONNECT needs the read, write and exception sets; handle 6 lacks write, so it fails like
  // READ|WRITE.
  const Case cases[] = {
      {"read", READ, true},
      {"accept counts as read", ACCEPT, true},
      {"read and except", READ | EXCEPT, true},
      {"write is missing", READ | WRITE, false},
      {"connect needs all three", CONNECT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set.checkMask(c.mask, 6), c.registered);
  }
}

}  // namespace
