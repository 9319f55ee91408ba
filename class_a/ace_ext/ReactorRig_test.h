// A reactor of either kind with two recording handlers and a peer to send them datagrams: for
// tests that hold the event-object reactor to what ACE's select reactor, the reference, does.
#pragma once

#include "ace_ext/CGeneralReactor.h"
#include "ace_ext/RecordingHandler_test.h"
#include "testsupport/UdpSocket.h"

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

enum class ReactorKind { kSelect, kGeneral };

inline const char* reactorName(ReactorKind kind) {
  return kind == ReactorKind::kSelect ? "Select" : "General";
}
inline void PrintTo(ReactorKind kind, std::ostream* out) { *out << reactorName(kind); }
/// Names the instances of a TEST_P over both kinds.
inline std::string reactorTestName(const ::testing::TestParamInfo<ReactorKind>& info) {
  return reactorName(info.param);
}

/// Handlers first and the reactor last, so that the handlers outlive its closing calls.
struct ReactorRig {
  explicit ReactorRig(ReactorKind kind)
      : reactor(kind == ReactorKind::kSelect
                    ? std::make_unique<ACE_Reactor>(new ACE_Select_Reactor(), true)
                    : std::make_unique<ACE_Reactor>(new CW32GeneralReactor(), true)) {}

  /// One datagram to the handler, queued when this returns.
  ::testing::AssertionResult send(const RecordingHandler& to) {
    peer.sendTo({1}, to.socket.port());
    if (to.readable()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the datagram was not queued";
  }
  /// One wait and what it dispatches, limited to a second.
  int waitOnce() {
    ACE_Time_Value limit(1);
    return reactor->handle_events(limit);
  }

  RecordingHandler a;
  RecordingHandler b;
  testsupport::UdpSocket peer{testsupport::Family::kIPv4};
  std::unique_ptr<ACE_Reactor> reactor;
};
