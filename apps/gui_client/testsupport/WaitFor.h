// Waiting in GUI tests: Qt's event loop runs (socket notifiers, timers, boxes all dispatch)
// until a condition holds or a deadline passes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace guitest {

/// Runs the event loop until `condition` holds (checked at once, after every few milliseconds
/// and at the end) or `within` has passed. The failure names `what` and the time waited:
///   EXPECT_TRUE(guitest::waitFor([&] { return engine.result() != -1; }, 5s, "the transfer's
///   end"));
::testing::AssertionResult waitFor(const std::function<bool()>& condition,
                                   std::chrono::milliseconds within, const std::string& what);

/// Runs the event loop for `duration`, waiting for events in between (no polling).
void runEventLoop(std::chrono::milliseconds duration);

}  // namespace guitest
