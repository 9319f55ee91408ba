// The protocol's numbers that the engine, the packet buffer and the front ends share: RFC 1350's
// port and block, the option ranges of RFC 2348 and RFC 2349, and this client's defaults. Each has
// one name here, so that a front end's check and the engine's cannot disagree.
#pragma once

#include "standard/CSockDgram.h"

#include <cstdint>

struct CTFTPLimits {
  /// RFC 1350: a server's well-known port, used when the server text names none.
  static constexpr uint16_t kDefaultPort = 69;
  /// The ports a server text may name.
  static constexpr uint32_t kMinPort = 1;
  static constexpr uint32_t kMaxPort = 65535;

  /// RFC 1350: the block size without options, and what a block size below 1 asks for.
  static constexpr int32_t kDefaultBlockSize = 512;
  /// RFC 2348: the block sizes a server may grant.
  static constexpr int32_t kMinBlockSize = 8;
  static constexpr int32_t kMaxBlockSize = 65464;

  /// The time-out asked for when none (or one below 1 second) is given.
  static constexpr int32_t kDefaultTimeoutSeconds = 3;
  /// RFC 2349: the time-outs a server may grant, and the most a front end asks for.
  static constexpr uint32_t kMinTimeoutSeconds = 1;
  static constexpr uint32_t kMaxTimeoutSeconds = 255;

  /// Time-outs are kept in microseconds, in 32 bits.
  static constexpr uint32_t kMicrosecondsPerSecond = 1000000;
  static constexpr uint32_t kDefaultTimeoutMicroseconds =
      kDefaultTimeoutSeconds * kMicrosecondsPerSecond;
  /// The longest time-out those 32 bits hold (4294 s): what a session record or an option set
  /// can store, far beyond what the protocol allows.
  static constexpr uint32_t kMaxStorableTimeoutSeconds = UINT32_MAX / kMicrosecondsPerSecond;

  /// The most a UDP datagram carries, over either family (IPv6's is the larger).
  static constexpr uint32_t kMaxDatagramBytes = qelm::CSockDgram::kMaxPayloadIPv6;
  /// The data capacity of an engine's packet buffer once initialised, after the 4 header bytes:
  /// every datagram is received whole, whatever the block size in effect. Linux cuts a datagram
  /// longer than the buffer and reports the cut length as if it were all, so a smaller buffer
  /// would take a server's oversized block for a shorter one. It holds every block size a server
  /// may grant, so no OACK needs to grow it.
  static constexpr int32_t kPacketCapacity = static_cast<int32_t>(kMaxDatagramBytes) - 4;

  /// How often a packet goes out at most (the first sending included) before the transfer ends.
  static constexpr int32_t kMaxSendings = 3;
  /// How long each sending waits for its answer, in halves of the time-out, the first sending's
  /// wait first. A server resends after its time-out and then doubles the interval (RFC 1123,
  /// 4.2.3.2), so its copies of a block come 1, 3, 7 and 15 time-outs after its first sending,
  /// which our first or our second sending set off. The first two waits double as RFC 1123 asks;
  /// the last ends 8.5 time-outs after our first sending: after the third copy of a server set
  /// off by either (7 or 8), and half a time-out away from every whole number of time-outs, when
  /// a server that does not double its interval sends again. A wait that ended at a copy's
  /// moment would give the transfer up just as its block comes.
  static constexpr uint32_t kWaitHalves[kMaxSendings] = {2, 4, 11};
  /// The request goes out once; the server's copies of its first reply come as those of a
  /// block, so the request waits as long as a block's three sendings together.
  static constexpr uint32_t kReplyWaitHalves = kWaitHalves[0] + kWaitHalves[1] + kWaitHalves[2];

  /// The wait, in microseconds, of the sending after `resent` sendings again (0 for the first),
  /// for a time-out of `timeout` microseconds; the last wait for `resent` beyond the last.
  /// A wait beyond the 32 bits of microseconds the engine measures (4294 s: the request's with
  /// a time-out above 505 s, the last sending's above 780 s) is that long.
  static uint32_t sendingWait(uint32_t timeout, uint32_t resent) {
    const uint32_t last = static_cast<uint32_t>(kMaxSendings) - 1;
    return halvesOf(timeout, kWaitHalves[resent < last ? resent : last]);
  }
  /// The request's wait for the first reply, in microseconds, as sendingWait measures it.
  static uint32_t replyWait(uint32_t timeout) { return halvesOf(timeout, kReplyWaitHalves); }

  /// What a download gathers for one write, and an upload reads ahead in one read, while blocks
  /// are small: a stdio buffer's worth would make a system call every eight 512-byte blocks; this
  /// makes one every 128.
  static constexpr uint32_t kFileBufferBytes = 65536;

  /// A time-out (seconds) that a user asks a front end for. Throws "Cannot use the timeout of %1
  /// seconds." / "The timeout must not exceed 255 seconds." above kMaxTimeoutSeconds: microseconds
  /// of a larger one would wrap in 32 bits, and servers refuse it anyway. Anything up to it
  /// passes (below 1 the engine asks for its default).
  static void checkRequestedTimeout(int64_t seconds);

 private:
  static uint32_t halvesOf(uint32_t timeout, uint32_t halves) {
    const uint64_t wait = static_cast<uint64_t>(timeout) * halves / 2;
    return wait < UINT32_MAX ? static_cast<uint32_t>(wait) : UINT32_MAX;
  }
};
