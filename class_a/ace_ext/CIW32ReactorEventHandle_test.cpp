/*
 * Checks the mask-to-network-event table in both directions and the way mask and network events
 * follow each other. Checks that associate selects the socket only when the network events differ
 * from the last selection, how recorded events and their errors become an activated mask, and that
 * failing system calls throw with the socket error. CW32ReactorIOEventHandle serves as the
 * concrete kind, and inject plants a network-event record on a socket so the tests need no real
 * traffic.
 */
#include "ace_ext/CIW32ReactorEventHandle.h"

#include <gtest/gtest.h>

#include "ace_ext/EventMasks_test.h"
#include "ace_ext/CW32ReactorIOEventHandle.h"
#include "standard/CException.h"
#include "testsupport/UdpSocket.h"

#include <ace/Event_Handler.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using namespace qelm::platform;
using testsupport::Family;
using testsupport::UdpSocket;

using namespace reactortest;

namespace {

// The same error code goes into every slot, so whichever event's slot is read carries it.
void inject(int socket, int32_t events, int32_t errorCode = 0) {
  WSANETWORKEVENTS record{};
  record.lNetworkEvents = events;
  for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) record.iErrorCode[bit] = errorCode;
  ASSERT_EQ(injectNetworkEvents(socket, record), 0);
}

TEST(CIW32ReactorEventHandle, MasksMapToNetworkEventsAndBack) {
  struct Case {
    const char* name;
    int32_t mask;
    int32_t networkEvents;
  };
  const Case cases[] = {
      {"read", READ, 0x25},
      {"read and accept", READ | ACCEPT, 0x2D},
      {"write and connect", WRITE | CONNECT, 0x12},
      {"except selects nothing", EXCEPT, 0},
      {"timer and signal select nothing",
       ACE_Event_Handler::TIMER_MASK | ACE_Event_Handler::SIGNAL_MASK, 0},
      {"qos", ACE_Event_Handler::QOS_MASK, FD_QOS},
      {"group qos", ACE_Event_Handler::GROUP_QOS_MASK, FD_GROUP_QOS},
      {"address list change", CIW32ReactorEventHandle::kAddressListChangeMask,
       FD_ADDRESS_LIST_CHANGE},
      {"routing interface change", CIW32ReactorEventHandle::kRoutingInterfaceChangeMask,
       FD_ROUTING_INTERFACE_CHANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CIW32ReactorEventHandle::_toNetworkEvents(c.mask), c.networkEvents);
    // EXCEPT, TIMER and SIGNAL have no table entry, so mapping the network events back cannot
    // restore them.
    EXPECT_EQ(CIW32ReactorEventHandle::_fromNetworkEvents(c.networkEvents),
              c.mask & ~(EXCEPT | ACE_Event_Handler::TIMER_MASK | ACE_Event_Handler::SIGNAL_MASK));
  }
  for (int32_t readEvent : {FD_READ, FD_OOB, FD_CLOSE}) {
    EXPECT_EQ(CIW32ReactorEventHandle::_fromNetworkEvents(readEvent), READ);
  }
}

TEST(CIW32ReactorEventHandle, MaskAndNetworkEventsFollowEachOther) {
  // The invalid handle is enough here because mask and network-event changes make no system call.
  CW32ReactorIOEventHandle handle(ACE_INVALID_HANDLE, READ);
  handle.addMask(WRITE);
  EXPECT_EQ(handle.networkEvents(), 0x27);
  handle.clearMask(READ);
  EXPECT_EQ(handle.networkEvents(), FD_WRITE);
  // Now the network events lead: adding FD_ACCEPT to FD_WRITE makes the mask WRITE | ACCEPT.
  handle.addNetworkEvents(FD_ACCEPT);
  EXPECT_EQ(handle.mask(), WRITE | ACCEPT);
  handle.clearNetworkEvents(FD_WRITE);
  EXPECT_EQ(handle.mask(), ACCEPT);
  handle.reset();
  EXPECT_EQ(handle.mask(), 0);
  EXPECT_EQ(handle.networkEvents(), 0);
}

// WSAEventSelect clears a socket's recorded events, so a record that survives `associate` shows
// that no selection call was made.
TEST(CIW32ReactorEventHandle, SelectionIsRenewedExactlyWhenTheNetworkEventsChanged) {
  UdpSocket socket(Family::kIPv4);
  CW32ReactorIOEventHandle handle(socket.handle(), READ);
  EXPECT_TRUE(handle.changed());
  handle.associate();
  EXPECT_FALSE(handle.changed());
  EXPECT_EQ(selectionOf(socket.handle()), 0x25);

  inject(socket.handle(), FD_READ);
  // READ is already set, so the network events stay equal to the selection. Associate returns
  // early and the injected record survives to be reported.
  handle.addMask(READ);
  handle.associate();
  EXPECT_EQ(handle.resetAndGetActivatedMask(), READ) << "an unchanged selection was renewed";

  // Two changes that end on a set other than the one selected: the second alone leaves the
  // network events as they were, and the selection must still follow.
  handle.reset();
  handle.addMask(WRITE);
  handle.addMask(WRITE);
  // reset then addMask(WRITE) moves the set to FD_WRITE, and the second addMask changes nothing.
  // Associate compares against the read set last selected, not the value before the last change,
  // so it selects.
  handle.associate();
  EXPECT_EQ(selectionOf(socket.handle()), FD_WRITE);

  handle.clearMask(WRITE);
  // The empty set also differs from the FD_WRITE that was selected, so associate selects with no
  // events.
  handle.associate();
  EXPECT_EQ(selectionOf(socket.handle()), -1) << "an empty set cancels the selection";
}

TEST(CIW32ReactorEventHandle, ActivatedMaskReportsEventClassesAndErrorsAsExcept) {
  struct Case {
    const char* name;
    int32_t mask;
    int32_t events;
    int32_t errorCode;
    int32_t expected;
  };
  const Case cases[] = {
      {"datagram", READ, FD_READ, 0, READ},
      {"closed peer reads as read", READ, FD_CLOSE, 0, READ},
      {"urgent data reads as read", READ, FD_OOB, 0, READ},
      {"read error with except registered", READ | EXCEPT, FD_READ, ECONNREFUSED, READ | EXCEPT},
      {"read error without except", READ, FD_READ, ECONNREFUSED, READ},
      {"writable", WRITE, FD_WRITE, 0, WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UdpSocket socket(Family::kIPv4);
    CW32ReactorIOEventHandle handle(socket.handle(), c.mask);
    // associate comes before inject because selecting clears the socket's recorded events, which
    // would erase the injected record.
    handle.associate();
    inject(socket.handle(), c.events, c.errorCode);
    EXPECT_EQ(handle.resetAndGetActivatedMask(), c.expected);
    EXPECT_EQ(handle.resetAndGetActivatedMask(), 0) << "the record is cleared when read";
  }
}

TEST(CIW32ReactorEventHandle, SystemFailuresThrowWithTheSocketError) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // A pipe end is not a socket, and the handle has never been selected, so associate reaches
  // WSAEventSelect.
  CW32ReactorIOEventHandle notASocket(pipeEnds[0], READ);
  try {
    notASocket.associate();
    ADD_FAILURE() << "selecting a pipe succeeded";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Failed to call WSAEventSelect.");
    EXPECT_EQ(e.errorCode(), ENOTSOCK);
    EXPECT_EQ(e.module(), "ace_ext");
    EXPECT_EQ(e.file(), "class_a/ace_ext/CIW32ReactorEventHandle");
  }
  try {
    notASocket.resetAndGetActivatedMask();
    ADD_FAILURE() << "enumerating a pipe succeeded";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Failed to enumerate network events.");
    EXPECT_EQ(e.errorCode(), ENOTSOCK);
    EXPECT_EQ(e.file(), "class_a/ace_ext/CW32ReactorIOEventHandle");
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
