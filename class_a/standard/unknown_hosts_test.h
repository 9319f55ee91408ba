// Host names that no resolver knows and that are refused without asking any name server, so a test
// of the unresolvable case neither waits for time-outs nor sends a query off the machine: a blank
// and an over-long label make no host name, and ".invalid" never resolves anyway.
#pragma once

namespace qelm::testing {

const char* const kUnknownHostNames[] = {
    "no such host.invalid",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.invalid",
};

}  // namespace qelm::testing
