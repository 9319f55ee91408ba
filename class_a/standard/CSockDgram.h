// A UDP socket that remembers the family it was opened with and converts every peer address to
// it, preferring one dual-stack IPv6 socket (IPv4 peers appear as ::ffff:a.b.c.d). Copies share
// the handle; destruction leaves it open, the owner calls `close`. One thread at a time.
#pragma once

#include "standard/CEndpoint.h"

#include <ace/SOCK_Dgram.h>
#include <ace/Time_Value.h>

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace qelm {

class CSockDgram : public ACE_SOCK_Dgram {
 public:
  /// How long `send` waits for the socket to become writable after a temporary error.
  static constexpr int kSendRetryWaitMilliseconds = 180 * 1000;
  /// The most one datagram carries: over IPv4 the 16-bit total length less the 20-byte IP and
  /// 8-byte UDP headers (RFC 791, RFC 768); over IPv6, whose payload length counts no IP header,
  /// 65535 less the UDP header (RFC 8200). The kernel refuses a longer datagram (EMSGSIZE).
  static constexpr size_t kMaxPayloadIPv4 = 65535 - 20 - 8;
  static constexpr size_t kMaxPayloadIPv6 = 65535 - 8;

  /// No handle, family 0.
  CSockDgram();
  /// Leaves the handle open.
  ~CSockDgram();

  /// Opens a socket bound to the any address on `port` (host order): a dual-stack IPv6 socket,
  /// else an IPv4 one. Returns the endpoint bound ([::]:port or 0.0.0.0:port, the requested port
  /// even when it is 0). When neither opens, throws "Failed to open a datagram socket." with the
  /// system error and leaves no handle and the family AF_INET.
  CEndpoint open(int32_t port);
  /// Creates a datagram socket of the endpoint's family (IPv6 with IPV6_V6ONLY cleared), sets
  /// SO_REUSEADDR when `reuse` is not 0, and binds it to the endpoint. Returns 0, or -1 with the
  /// system error left in errno and no handle. An endpoint of neither family's size throws
  /// "Cannot resolve protocol family." before anything is created.
  int openSocket(const CEndpoint& local, int protocol, int reuse);

  /// Sends one datagram to a copy of `destination` converted to the socket's family (the copy of
  /// the last destination is kept, so a peer sent to again is converted once). After a
  /// temporary error (would block, timed out) waits up to 180 s for writability and sends once
  /// more. Returns the bytes sent or -1 (errno set). Throws the conversion's failures: an IPv6
  /// destination that is not v4-mapped on an IPv4 socket gives "Cannot map address %1 to ipv4.".
  ssize_t send(const void* data, size_t length, const CEndpoint& destination, int flags = 0) const;
  /// As `send`, but waits up to `timeout` (null: no limit) for writability first and does not
  /// retry; a time-out returns -1.
  ssize_t send(const void* data, size_t length, const CEndpoint& destination, int flags,
               const ACE_Time_Value* timeout) const;
  /// As `send` without the retry.
  ssize_t sendOnce(const void* data, size_t length, const CEndpoint& destination,
                   int flags = 0) const;

  /// Receives one datagram of at most `size` bytes; the sender, converted to the socket's family,
  /// goes to `peer`. Returns the bytes received or -1 (errno set, `peer` unchanged).
  ssize_t recv(void* buffer, size_t size, CEndpoint& peer, int flags = 0) const;
  /// As `recv` after waiting up to `timeout` (null: no limit) for a datagram; a time-out returns
  /// -1.
  ssize_t recv(void* buffer, size_t size, CEndpoint& peer, int flags,
               const ACE_Time_Value* timeout) const;
  /// One datagram scattered over `count` buffers.
  ssize_t recv(iovec buffers[], int count, CEndpoint& peer, int flags = 0) const;

  /// Converts the endpoint's address to the socket's family (IPv4, or IPv4-mapped IPv6) and
  /// stores it back, keeping the port and clearing flow information and zone. Family 0: nothing.
  /// Throws `CIPAddress::mapTo`'s failure for an IPv6 address that is not v4-mapped on an IPv4
  /// socket.
  void _mapToFamily(CEndpoint& endpoint) const;

 private:
  // `destination` converted to the socket's family: the kept conversion when its socket address
  // is the last one's, else a new one that is kept.
  const CEndpoint& _converted(const CEndpoint& destination) const;
  // `send`'s one more try after a temporary error.
  ssize_t _sendWhenWritable(const void* data, size_t length, const CEndpoint& to, int flags) const;
  // `_mapToFamily` between the families: an IPv4 address onto an IPv6 socket, or back.
  void _mapAcrossFamilies(CEndpoint& endpoint) const;

  int32_t _family = 0;  // AF_INET or AF_INET6 from the first openSocket on; kept after close
  // The last destination given to a send and its conversion to _family; valid while _haveLast.
  mutable CEndpoint _lastDestination;
  mutable CEndpoint _lastConverted;
  mutable bool _haveLast = false;
};

}  // namespace qelm
