// Host names to ordered address lists and addresses back to names, over the system resolver.
// Every call blocks for as long as the resolver takes (`resolveOrStop` can be given up); an object
// belongs to one thread at a time.
#pragma once

#include "standard/CIPAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class CHostInfo {
 public:
  /// Family preference of `resolve`: keep the resolver's order.
  static constexpr int32_t kResolverOrder = 2;
  /// Family preference of `resolve`: IPv4 first (any other value but 2 puts IPv6 first).
  static constexpr int32_t kPreferV4 = 0;
  static constexpr int32_t kPreferV6 = 1;

  /// Empty list and names.
  CHostInfo();
  /// `resolve` with the name (null: the local host); the result is dropped.
  CHostInfo(const char* name, int32_t preference);
  CHostInfo(const std::string& name, int32_t preference);
  /// Reverse lookup of the address; the result is dropped. An address of unknown type throws its
  /// `addr_family` failure.
  explicit CHostInfo(const qelm::CIPAddress& address);
  ~CHostInfo();

  /// Resolves the name (null: the local host's name) into `addresses`, ordered by `preference`,
  /// and learns the canonical name. Returns false, leaving list and names as they were, when the
  /// resolver knows no such name; the platform's last error then holds the resolver's code
  /// (getaddrinfo's EAI_ value, negative, or errno for a system failure). Never throws but for
  /// memory.
  bool resolve(const char* name, int32_t preference);
  bool resolve(const std::string& name, int32_t preference);
  /// `resolve`, given up once `stopHandle` (a descriptor) becomes readable: the resolver runs on
  /// a thread of its own, with every signal blocked there so that a handler runs on the caller's
  /// thread, while the caller waits for whichever comes first. A readable handle (also one
  /// readable from the start) returns false at once with `stopped` set, list, names and last
  /// error as they were; the resolver is left to end on its thread, alone. Otherwise as
  /// `resolve`, the resolver's code in the caller's last error included. With a negative handle,
  /// or when no thread can be started, `resolve` runs on the calling thread. Never throws but
  /// for memory.
  bool resolveOrStop(const std::string& name, int32_t preference, int stopHandle, bool& stopped);

  /// The last dotless name learnt; without one, the full name up to its first '.'.
  std::string hostName() const;
  /// The last name learnt that holds a '.'; without one, a copy of the host name.
  const std::string& fullName() const { return _fullName; }

  /// The full name a reverse lookup finds for the address (the numeric text when the system
  /// knows no name), or "" when the lookup fails.
  static std::string reverseName(const qelm::CIPAddress& address);

  /// Stable partition of the resolver's list: with kResolverOrder nothing changes; otherwise the
  /// preferred family in the resolver's order, then the others in the reverse of that order.
  static void _orderByPreference(std::vector<qelm::CIPAddress>& list, int32_t preference);

  /// The addresses of the last successful look-up; the first is the preferred one.
  std::vector<qelm::CIPAddress> addresses;

 private:
  bool _reverse(const qelm::CIPAddress& address);
  void _learnName(const std::string& name);
  bool _resolveByHostEntry(const char* name);
  bool _reverseByHostEntry(const qelm::CIPAddress& address);
  void _adoptEntry(const std::string& official, const std::string& alias,
                   const std::vector<qelm::CIPAddress>& list);

  std::string _hostName;
  std::string _fullName;
};

/// The resolver's reason for the code a failed `resolve` leaves as the last error, in words:
/// getaddrinfo's text for its (negative) EAI_ codes, the system's text for an error number.
std::string resolverErrorText(int code);

/// The port (host order) of the service for the protocol number (17 UDP, else TCP) as the
/// resolver or the services table knows it, or 0. `host` may be null.
uint16_t servicePort(const char* service, int32_t protocol, const char* host);
