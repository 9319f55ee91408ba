/*
 * Tests a handle set tied to the table through the reactor's round: register into a wait set, copy
 * it into an iteration set, and refresh to select sockets. Then wait on the table's events and
 * turn the signalled position into ready handles. It also checks that refresh deselects handles
 * the set lost and leaves unchanged selections alone. refreshHandle, refreshHandleFor and
 * clearHandle are also shown to reach a single socket's selection.
 */
#include "ace_ext/CW32ReactorHandleSet.h"

#include <gtest/gtest.h>

#include "ace_ext/EventMasks_test.h"
#include "ace_ext/CW32ReactorEventHandleSet.h"
#include "testsupport/UdpSocket.h"

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>

using namespace qelm::platform;
using testsupport::Family;
using testsupport::UdpSocket;

using namespace reactortest;

namespace {

// The reactor's round: copy the wait set, refresh, wait, turn the signalled position into the
// handles that became ready.
TEST(CW32ReactorHandleSet, ADatagramMakesTheWaitReturnItsPositionAndTheSocketReadReady) {
  UdpSocket socket(Family::kIPv4);
  UdpSocket peer(Family::kIPv4);
  CW32ReactorEventHandleSet table;
  CW32ReactorHandleSet waitSet(table);
  EXPECT_EQ(waitSet.registerHandle(socket.handle(), READ | EXCEPT, 0), socket.handle());
  EXPECT_EQ(waitSet.applyMask(ACE_Reactor::GET_MASK, 0, socket.handle()), READ | EXCEPT);

  CW32ReactorHandleSet iteration(table);
  iteration.copyFrom(waitSet);
  iteration.refresh();
  CW32ReactorWaitObjects objects;
  iteration.waitObjects(objects);
  ASSERT_EQ(objects.count, 1u);
  // No datagram has been sent yet, so a zero timeout reports WAIT_TIMEOUT.
  EXPECT_EQ(WaitForMultipleObjects(objects.count, objects.events, false, 0), WAIT_TIMEOUT);

  peer.sendTo({1, 2, 3}, socket.port());
  const DWORD result = WaitForMultipleObjects(objects.count, objects.events, false, 5000);
  ASSERT_EQ(result, WAIT_OBJECT_0);
  // Subtracting WAIT_OBJECT_0 gives the position, and keys translates it into index 0.
  iteration.activatedHandles(&objects.keys[result - WAIT_OBJECT_0], 1);
  EXPECT_EQ(iteration.handleCount(), 1u);
  EXPECT_TRUE(iteration.getWaitObjects(READ).is_set(socket.handle()));
  EXPECT_FALSE(iteration.getWaitObjects(EXCEPT).is_set(socket.handle()))
      << "no error came with the datagram";

  // Index 7 has no entry, so activatedHandles only empties the set.
  const int32_t unknown = 7;
  iteration.activatedHandles(&unknown, 1);
  EXPECT_FALSE(iteration.hasHandles()) << "an index without entry is ignored";
}

TEST(CW32ReactorHandleSet, RefreshSelectsWhatTheSetHoldsAndRenewsOnlyChanges) {
  UdpSocket readExcept(Family::kIPv4);
  UdpSocket readOnly(Family::kIPv4);
  UdpSocket suspended(Family::kIPv4);
  CW32ReactorEventHandleSet table;
  CW32ReactorHandleSet waitSet(table);
  waitSet.registerHandle(readExcept.handle(), READ | EXCEPT, 0);
  waitSet.registerHandle(readOnly.handle(), READ, 1);
  waitSet.registerHandle(suspended.handle(), WRITE, 2);
  // CLR_MASK changes only this set; the table entry keeps WRITE until the refresh below.
  waitSet.applyMask(ACE_Reactor::CLR_MASK, WRITE, suspended.handle());

  CW32ReactorHandleSet iteration(table);
  iteration.copyFrom(waitSet);
  iteration.refresh();
  EXPECT_EQ(table.eventHandleAt(0)->networkEvents(), 0x2D);
  EXPECT_EQ(selectionOf(readExcept.handle()), 0x2D);
  EXPECT_EQ(selectionOf(readOnly.handle()), 0x2D);
  EXPECT_EQ(selectionOf(suspended.handle()), -1) << "a handle the set lost is deselected";

  // Nothing changed since: a recorded event survives the next refresh.
  WSANETWORKEVENTS record{};
  record.lNetworkEvents = FD_READ;
  // The entries did not change since the last refresh, so it does not renew their selection, and
  // the injected record is still there for activatedHandles.
  ASSERT_EQ(injectNetworkEvents(readOnly.handle(), record), 0);
  iteration.refresh();
  const int32_t index = 1;
  iteration.activatedHandles(&index, 1);
  EXPECT_TRUE(iteration.getWaitObjects(READ).is_set(readOnly.handle()));

  // The wait set holds no mask for this handle, so nothing gets selected.
  waitSet.refreshHandle(suspended.handle());
  EXPECT_EQ(selectionOf(suspended.handle()), -1) << "no mask left to select";
  waitSet.applyMask(ACE_Reactor::ADD_MASK, WRITE, suspended.handle());
  waitSet.refreshHandleFor(suspended.handle(), WRITE);
  EXPECT_EQ(selectionOf(suspended.handle()), FD_WRITE);
  waitSet.clearHandle(suspended.handle());
  EXPECT_EQ(selectionOf(suspended.handle()), -1);
}

}  // namespace
