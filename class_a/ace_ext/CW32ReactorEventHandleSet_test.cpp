/*
 * Tests the event-handle table with real UDP sockets, a pipe and an event. It covers which entries
 * become wait objects and in what order, how selectFrom turns three handle sets into per-entry
 * masks, and how registering an index again merges masks. It also covers how user and set handles
 * map for each entry kind, what the table closes when it goes, and how missing handles, missing
 * indices and a repeated delete are answered. The networkEventSelection checks look at what the
 * socket itself is selected for, not only at the masks the table keeps.
 */
#include "ace_ext/CW32ReactorEventHandleSet.h"

#include <gtest/gtest.h>

#include "ace_ext/EventMasks_test.h"
#include "ace_ext/CW32ReactorWinIOEventHandle.h"
#include "standard/CException.h"
#include "testsupport/UdpSocket.h"

#include <ace/Event_Handler.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qelm::platform;
using testsupport::Family;
using testsupport::UdpSocket;

using namespace reactortest;

namespace {

// F_GETFD returns -1 on a closed descriptor, so this tells whether the table's destructor closed a
// handle.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(CW32ReactorEventHandleSet, WaitObjectsAreEveryEntryWithNetworkEventsInIndexOrder) {
  UdpSocket first(Family::kIPv4);
  UdpSocket exceptOnly(Family::kIPv4);
  UdpSocket third(Family::kIPv4);
  CW32ReactorEventHandleSet table;
  // For an I/O entry the set handle is the registered socket itself, so registerAt hands the same
  // handle back.
  EXPECT_EQ(table.registerAt(0, first.handle(), READ), first.handle());
  table.registerAt(1, exceptOnly.handle(), EXCEPT);
  // Index 2 stays free, leaving the gap that waitObjects must walk past.
  table.registerAt(3, third.handle(), WRITE);

  CW32ReactorWaitObjects objects;
  table.waitObjects(objects);
  // The keys carry each entry's index, so position 1 of the wait translates to index 3, not 1.
  ASSERT_EQ(objects.count, 2u) << "an EXCEPT-only entry selects nothing and is not waited on";
  EXPECT_EQ(objects.events[0], table.eventHandleAt(0)->event());
  EXPECT_EQ(objects.keys[0], 0);
  EXPECT_EQ(objects.events[1], table.eventHandleAt(3)->event())
      << "an entry above a gap is still waited on";
  EXPECT_EQ(objects.keys[1], 3);
}

TEST(CW32ReactorEventHandleSet, SelectingFromSetsGivesEachHandleItsClassesOnce) {
  UdpSocket readExcept(Family::kIPv4);
  UdpSocket writeOnly(Family::kIPv4);
  UdpSocket dropped(Family::kIPv4);
  UdpSocket unknown(Family::kIPv4);
  CW32ReactorEventHandleSet table;
  table.registerAt(0, readExcept.handle(), READ);
  table.registerAt(1, writeOnly.handle(), READ);
  table.registerAt(2, dropped.handle(), READ | WRITE);
  table.registerAt(3, readExcept.handle(), WRITE);  // the same handle at a higher index

  ACE_Handle_Set read;
  ACE_Handle_Set write;
  ACE_Handle_Set except;
  read.set_bit(readExcept.handle());
  except.set_bit(readExcept.handle());
  write.set_bit(writeOnly.handle());
  read.set_bit(unknown.handle());  // held by no entry: nothing to select
  // Index 0 gets read and except; index 3 holds the same handle, so it gets nothing; the unknown
  // handle has no entry to receive a mask.
  table.selectFrom(read, write, except);

  EXPECT_EQ(table.eventHandleAt(0)->mask(), READ | ACE_Event_Handler::ACCEPT_MASK | EXCEPT);
  EXPECT_EQ(table.eventHandleAt(1)->mask(), WRITE | ACE_Event_Handler::CONNECT_MASK);
  EXPECT_EQ(table.eventHandleAt(2)->mask(), 0) << "a handle the sets lost selects nothing";
  EXPECT_EQ(table.eventHandleAt(3)->mask(), 0) << "only the first entry of a handle";
  int32_t selected = 0;
  // writeOnly was registered for READ, but selectFrom replaces the mask, so only the write set's
  // classes remain selected.
  ASSERT_TRUE(networkEventSelection(writeOnly.handle(), nullptr, &selected));
  EXPECT_EQ(selected, FD_WRITE | FD_CONNECT);
  // The entry for dropped ends with mask 0, so the socket is left with no selection at all.
  EXPECT_FALSE(networkEventSelection(dropped.handle(), nullptr, &selected));
  EXPECT_FALSE(networkEventSelection(unknown.handle(), nullptr, &selected));
}

TEST(CW32ReactorEventHandleSet, RegisteringAnIndexAgainAddsToItsMask) {
  UdpSocket socket(Family::kIPv4);
  CW32ReactorEventHandleSet table;
  table.registerAt(0, socket.handle(), READ);
  // The index already has an entry, so registerAt takes the addMask branch and makes no second
  // entry.
  table.registerAt(0, socket.handle(), WRITE);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.eventHandleAt(0)->mask(), READ | WRITE);
  int32_t selected = 0;
  ASSERT_TRUE(networkEventSelection(socket.handle(), nullptr, &selected));
  EXPECT_EQ(selected, 0x27);

  // clearMaskAt renews the selection at once, so the socket's selection shrinks without a separate
  // associate call.
  table.clearMaskAt(0, READ);
  ASSERT_TRUE(networkEventSelection(socket.handle(), nullptr, &selected));
  EXPECT_EQ(selected, FD_WRITE);
  // The entry is found by its set handle at index 0; clearing the last bits leaves no selection.
  EXPECT_EQ(table.clearMaskByHandle(socket.handle(), WRITE), 0);
  EXPECT_FALSE(networkEventSelection(socket.handle(), nullptr, &selected));
}

TEST(CW32ReactorEventHandleSet, UserAndSetHandlesOfSocketsEventsAndOtherHandles) {
  UdpSocket socket(Family::kIPv4);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const HANDLE event = CreateEventA(nullptr, false, false, nullptr);
  // The event is no socket, so the test supplies the surrogate that the table will know it by.
  const ACE_HANDLE eventSurrogate = CW32ReactorWinIOEventHandle::openSurrogate();
  ACE_HANDLE pipeSurrogate = ACE_INVALID_HANDLE;
  {
    CW32ReactorEventHandleSet table;
    table.registerAt(0, socket.handle(), READ);
    EXPECT_EQ(table.addEventAt(event, eventSurrogate, 1), 0);
    // The pipe end fails the factory's trial WSAEventSelect, so it gets a Win-I/O entry, and
    // registerAt returns that entry's new surrogate.
    pipeSurrogate = table.registerAt(2, pipeEnds[0], READ);

    EXPECT_EQ(table.eventHandleAt(0)->kind(), CIW32ReactorEventHandle::kKindIO);
    EXPECT_EQ(table.eventHandleAt(1)->kind(), CIW32ReactorEventHandle::kKindNonIO);
    EXPECT_EQ(table.eventHandleAt(2)->kind(), CIW32ReactorEventHandle::kKindWinIO);
    EXPECT_NE(pipeSurrogate, pipeEnds[0]);
    EXPECT_TRUE(isOpen(pipeSurrogate));

    // toSetHandle maps only non-I/O and Win-I/O entries, so a socket comes back unchanged.
    EXPECT_EQ(table.toSetHandle(socket.handle()), socket.handle());
    EXPECT_EQ(table.toUserHandle(socket.handle()), socket.handle());
    EXPECT_EQ(table.toSetHandle(event), eventSurrogate);
    EXPECT_EQ(table.toUserHandle(eventSurrogate), event);
    EXPECT_EQ(table.toSetHandle(pipeEnds[0]), pipeSurrogate);
    EXPECT_EQ(table.toUserHandle(pipeSurrogate), pipeEnds[0]);
    // No entry holds the pipe's write end, so there is no user handle for it.
    EXPECT_EQ(table.toUserHandle(pipeEnds[1]), ACE_INVALID_HANDLE);

    // The waited objects are the event and the pipe themselves.
    CW32ReactorWaitObjects objects;
    // All three entries carry READ, so each one is waited on, in index order.
    table.waitObjects(objects);
    ASSERT_EQ(objects.count, 3u);
    EXPECT_EQ(objects.events[1], event);
    EXPECT_EQ(objects.events[2], pipeEnds[0]);
  }
  // The table's destructor deletes its entries at the end of the block, and the entries close
  // their surrogates.
  EXPECT_FALSE(isOpen(eventSurrogate)) << "surrogates go with their entries";
  EXPECT_FALSE(isOpen(pipeSurrogate));
  EXPECT_TRUE(isOpen(pipeEnds[0])) << "a registered handle stays with its owner";
  EXPECT_TRUE(isOpen(socket.handle()));
  // The table never owned the event or the pipe, so the test closes them itself.
  CloseHandle(event);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(CW32ReactorEventHandleSet, MissingEntriesAreLeftAloneAndDeletingOneTwiceFails) {
  UdpSocket socket(Family::kIPv4);
  CW32ReactorEventHandleSet table;
  table.registerAt(0, socket.handle(), READ);

  // Adding 100 gives a handle that no entry holds, so each by-handle call finds nothing.
  table.addMaskAndAssociate(socket.handle() + 100, WRITE);
  table.clearMaskAt(5, READ);
  EXPECT_EQ(table.clearMaskByHandle(socket.handle() + 100, READ), -1);
  EXPECT_EQ(table.resetHandle(socket.handle() + 100), -1);
  EXPECT_EQ(table.size(), 1u) << "no entry is made for a missing handle or index";
  EXPECT_EQ(table.eventHandleAt(0)->mask(), READ);

  // The first delete erases index 0; the second finds nothing, so QELM_THROW raises.
  EXPECT_EQ(table._deleteEventHandle(0), 0);
  try {
    table._deleteEventHandle(0);
    ADD_FAILURE() << "a second delete succeeded";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Failed to delete reactor event handle.");
    EXPECT_EQ(e.reason().templateText(), "No such handle.");
    EXPECT_EQ(e.file(), "class_a/ace_ext/CW32ReactorEventHandleSet");
  }
}

}  // namespace
