/*
 * Resolves host names to IP addresses and addresses back to names for CHostInfo, alongside helpers
 * for service ports and resolver error text. resolve tries getaddrinfo first and falls back to the
 * reentrant host-entry calls. Every name found passes through _learnName into the short or the
 * full name, and addresses are reordered by the caller's preference. resolveOrStop runs resolve on
 * a detached thread against a copy of this object and polls both the caller's stop descriptor and
 * an eventfd the thread writes, copying the result back only if the answer arrives first. A
 * shared_ptr lets whichever side finishes last free the lookup.
 */
#include "standard/CHostInfo.h"

#include "platform/SystemError.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

using qelm::CIPAddress;

namespace {

// The reentrant host-entry calls stand in for gethostbyname/gethostbyaddr/getservbyname, whose
// static results are not safe once a second thread resolves. Their scratch buffer grows on ERANGE
// up to a fixed bound.
constexpr size_t kFirstScratch = 1024;
// Doubling from 1024 bytes gives seven buffer sizes, 1 KiB through 64 KiB, before the lookup gives
// up.
constexpr size_t kLastScratch = 64 * 1024;

template <class Lookup>
bool withScratch(Lookup lookup) {
  // Each size gets a fresh zeroed buffer. Any code other than ERANGE ends the loop, and only 0
  // counts as success. The callers map their other failures to -1, so only a real ERANGE makes the
  // buffer grow.
  for (size_t size = kFirstScratch; size <= kLastScratch; size *= 2) {
    std::vector<char> scratch(size);
    const int rc = lookup(scratch.data(), scratch.size());
    if (rc != ERANGE) return rc == 0;
  }
  return false;
}

// What the host-entry fallbacks keep of an entry, copied out of the scratch buffer it points into.
struct EntryCopy {
  std::string official;
  std::string alias;
  std::vector<CIPAddress> list;
};

// The entry points into the scratch buffer, so everything is copied before that buffer is freed.
// Only the first alias is kept. Addresses are taken only when the entry's length is 4 or 16;
// otherwise the list stays empty, but the names are still taken.
void copyEntry(const hostent& entry, EntryCopy& copy) {
  if (entry.h_name != nullptr) copy.official = entry.h_name;
  if (entry.h_aliases != nullptr && entry.h_aliases[0] != nullptr) copy.alias = entry.h_aliases[0];
  const int length = entry.h_length;
  if (length != 4 && length != 16) return;
  for (char** a = entry.h_addr_list; a != nullptr && *a != nullptr; ++a) {
    copy.list.emplace_back(reinterpret_cast<const unsigned char*>(*a), static_cast<size_t>(length));
  }
}

// AF_UNSPEC asks for both families. Fixing the socket type keeps getaddrinfo from returning the
// same address once for each socket type.
addrinfo udpHints(int flags, int protocol) {
  addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = protocol;
  return hints;
}

// One lookup handed to a thread of its own. The caller may give it up before the resolver answers
// (the system resolver cannot be interrupted: it waits out its own time-outs), so the lookup
// belongs to whichever of the two lets go last.
struct Lookup {
  Lookup() = default;
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  // The eventfd is closed when the last owner lets go, so the thread never writes to a descriptor
  // that has already been closed.
  ~Lookup() {
    if (answered >= 0) ::close(answered);
  }

  std::string name;
  int32_t preference = CHostInfo::kResolverOrder;
  CHostInfo info;  // the caller's object as it was, resolved on the thread
  bool found = false;
  int code = 0;
  std::atomic<bool> done{false};
  int answered = -1;  // an eventfd, written when the resolver has answered
};

// found and code are stored before the release store of done, and the eventfd is written after it,
// so a waiter woken by the eventfd sees both once it does its acquire load.
void runLookup(const std::shared_ptr<Lookup>& lookup) {
  lookup->found = lookup->info.resolve(lookup->name, lookup->preference);
  lookup->code = lookup->found ? 0 : qelm::platform::lastError();
  lookup->done.store(true, std::memory_order_release);
  const uint64_t one = 1;
  (void)!::write(lookup->answered, &one, sizeof one);
}

// Starts the lookup's thread with every signal blocked, so that the process's handlers run on
// the waiting caller, whose wait they end. False when no thread can be had.
bool startLookup(const std::shared_ptr<Lookup>& lookup) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // The full mask applies only while the thread is created. The new thread inherits it, and the
  // previous mask is restored whether or not creation threw.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = false;
  try {
    // The lambda's copy of the shared pointer keeps the lookup alive after a stopped caller has
    // returned.
    std::thread([lookup] { runLookup(lookup); }).detach();
    started = true;
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace

CHostInfo::CHostInfo() = default;

CHostInfo::CHostInfo(const char* name, int32_t preference) { resolve(name, preference); }

CHostInfo::CHostInfo(const std::string& name, int32_t preference) { resolve(name, preference); }

CHostInfo::CHostInfo(const CIPAddress& address) { _reverse(address); }

CHostInfo::~CHostInfo() = default;

bool CHostInfo::resolve(const std::string& name, int32_t preference) {
  return resolve(name.c_str(), preference);
}

bool CHostInfo::resolve(const char* name, int32_t preference) {
  char localName[1024] = {};
  if (name == nullptr) {
    // A null name means the local host. gethostname may write at most 1023 bytes into the zeroed
    // buffer, so the last byte stays zero even if the name is cut short.
    if (gethostname(localName, sizeof localName - 1) != 0) return false;
    name = localName;
  }
  const addrinfo hints = udpHints(AI_CANONNAME, IPPROTO_UDP);
  addrinfo* result = nullptr;
  const int status = getaddrinfo(name, nullptr, &hints, &result);
  if (status != 0) {
    // The resolver's own code tells why, as Winsock's error does for its getaddrinfo.
    const int code = status == EAI_SYSTEM ? qelm::platform::lastError() : status;
    // The code is saved before the fallback, which may overwrite the last error, and is restored
    // only when the fallback also fails.
    if (_resolveByHostEntry(name)) return true;
    qelm::platform::setLastError(code);
    return false;
  }

  // Addresses are cleared only after getaddrinfo succeeds. Names are not cleared, so the canonical
  // name updates just one of the short or full names, whichever it matches.
  addresses.clear();
  if (result != nullptr && result->ai_canonname != nullptr) _learnName(result->ai_canonname);
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    // Entries are told apart by address length, and entries of any other length are skipped.
    if (entry->ai_addrlen == sizeof(sockaddr_in)) {
      addresses.emplace_back(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    } else if (entry->ai_addrlen == sizeof(sockaddr_in6)) {
      addresses.emplace_back(reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
    }
  }
  freeaddrinfo(result);
  _orderByPreference(addresses, preference);
  return true;
}

bool CHostInfo::resolveOrStop(const std::string& name, int32_t preference, int stopHandle,
                              bool& stopped) {
  // stopped becomes true only when the stop descriptor fires. A negative handle, a failed eventfd
  // or a thread that cannot start all fall back to an ordinary blocking resolve on the caller's
  // thread.
  stopped = false;
  if (stopHandle < 0) return resolve(name, preference);
  const auto lookup = std::make_shared<Lookup>();
  lookup->answered = ::eventfd(0, EFD_CLOEXEC);
  if (lookup->answered < 0) return resolve(name, preference);
  lookup->name = name;
  lookup->preference = preference;
  // The thread resolves a copy of this object, so a lookup the caller has given up never writes
  // into it.
  lookup->info = *this;
  if (!startLookup(lookup)) return resolve(name, preference);

  // Saved so that a stop leaves the last error as it was before the call.
  const int savedError = qelm::platform::lastError();
  pollfd waits[2] = {{stopHandle, POLLIN, 0}, {lookup->answered, POLLIN, 0}};
  for (;;) {
    // A signal's handler interrupts the wait; what it wrote shows in the next round.
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing to wait with but the answer itself.
      uint64_t count = 0;
      // If poll itself fails, a blocking read of the eventfd waits for the thread's write instead,
      // retrying whenever a signal interrupts it.
      while (::read(lookup->answered, &count, sizeof count) < 0 && errno == EINTR) {
      }
      break;
    }
    // The stop descriptor is checked before the answer, so when both are ready in the same round
    // the call reports a stop.
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      stopped = true;
      qelm::platform::setLastError(savedError);
      return false;
    }
    // A handle that is no descriptor stops nothing.
    if ((waits[0].revents & POLLNVAL) != 0) waits[0].fd = -1;
    if ((waits[1].revents & POLLIN) != 0) break;
  }
  // The thread stored its answer before it said so.
  const bool done = lookup->done.load(std::memory_order_acquire);
  assert(done && "the answer comes before the word that it is there");
  (void)done;
  if (!lookup->found) {
    qelm::platform::setLastError(lookup->code);
    return false;
  }
  *this = lookup->info;
  return true;
}

bool CHostInfo::_resolveByHostEntry(const char* name) {
  EntryCopy copy;
  const bool found = withScratch([&](char* scratch, size_t size) {
    hostent entry{};
    hostent* result = nullptr;
    int error = 0;
    const int rc = gethostbyname_r(name, &entry, scratch, size, &result, &error);
    // A zero return with a null result also counts as not found. Any failure other than ERANGE
    // becomes -1, so withScratch stops instead of growing the buffer.
    if (rc != 0 || result == nullptr) return rc == ERANGE ? ERANGE : -1;
    copyEntry(entry, copy);
    return 0;
  });
  if (!found) return false;
  _adoptEntry(copy.official, copy.alias, copy.list);
  return true;
}

void CHostInfo::_adoptEntry(const std::string& official, const std::string& alias,
                            const std::vector<CIPAddress>& list) {
  addresses = list;
  _learnName(official);
  if (!alias.empty()) _learnName(alias);
}

void CHostInfo::_orderByPreference(std::vector<CIPAddress>& list, int32_t preference) {
  // Any preference other than kResolverOrder and kPreferV4 favours IPv6.
  if (preference == kResolverOrder) return;
  const int32_t preferred = preference == kPreferV4 ? CIPAddress::kTypeV4 : CIPAddress::kTypeV6;
  const std::vector<CIPAddress> copy = list;
  list.clear();
  // Walks the list backwards, inserting preferred entries at the front and appending the others at
  // the back. With kPreferV4, [v6a, v4a, v6b, v4b] becomes [v4a, v4b, v6b, v6a]: the preferred
  // entries keep their order, and the rest come out reversed.
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
    if (it->type() == preferred) {
      list.insert(list.begin(), *it);
    } else {
      list.push_back(*it);
    }
  }
}

void CHostInfo::_learnName(const std::string& name) {
  // A dotted name becomes the full name and any other becomes the short name; the full name takes
  // the short one while it is still empty. Learning "box" and then "box.lan" leaves _hostName as
  // "box" and _fullName as "box.lan".
  if (name.find('.') != std::string::npos) {
    _fullName = name;
  } else {
    _hostName = name;
  }
  if (_fullName.empty()) _fullName = _hostName;
}

std::string CHostInfo::hostName() const {
  if (!_hostName.empty()) return _hostName;
  // Without a short name, returns the part of the full name before its first dot. If there is no
  // dot, find gives npos and substr returns the whole full name.
  return _fullName.substr(0, _fullName.find('.'));
}

bool CHostInfo::_reverse(const CIPAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // Any family other than AF_INET is built as an IPv6 address from 16 raw bytes.
  if (address.addr_family() == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    std::memcpy(&v4->sin_addr, address.raw_addr(), 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, address.raw_addr(), 16);
    length = sizeof(sockaddr_in6);
  }
  char host[1024] = {};
  // With flags 0, getnameinfo returns the numeric address when it finds no name, so the host-entry
  // fallback runs only when getnameinfo fails outright.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr,
                  0, 0) == 0) {
    _learnName(host);
    return true;
  }
  return _reverseByHostEntry(address);
}

bool CHostInfo::_reverseByHostEntry(const CIPAddress& address) {
  EntryCopy copy;
  const bool found = withScratch([&](char* scratch, size_t size) {
    hostent entry{};
    hostent* result = nullptr;
    int error = 0;
    const int rc = gethostbyaddr_r(address.raw_addr(), static_cast<socklen_t>(address.length()),
                                   address.addr_family(), &entry, scratch, size, &result, &error);
    if (rc != 0 || result == nullptr) return rc == ERANGE ? ERANGE : -1;
    copyEntry(entry, copy);
    return 0;
  });
  if (!found) return false;
  _adoptEntry(copy.official, copy.alias, copy.list);
  return true;
}

std::string CHostInfo::reverseName(const CIPAddress& address) {
  // Works on a fresh object so the caller's state is left untouched. Returns "" when the reverse
  // lookup fails.
  CHostInfo info;
  if (!info._reverse(address)) return std::string();
  return info.fullName();
}

std::string resolverErrorText(int code) {
  // Negative codes are treated as getaddrinfo codes, and all others as system error numbers.
  if (code < 0) return gai_strerror(code);
  return qelm::platform::errorText(code);
}

uint16_t servicePort(const char* service, int32_t protocol, const char* host) {
  assert(service != nullptr && "a service port needs a service name");
  const addrinfo hints = udpHints(0, protocol);
  addrinfo* result = nullptr;
  // The port from getaddrinfo is used only when it is nonzero. Any failure, or a zero port, falls
  // through to getservbyname_r, which is asked for "udp" when the protocol is IPPROTO_UDP and
  // "tcp" otherwise. The result is 0 when neither lookup finds the service.
  if (getaddrinfo(host, service, &hints, &result) == 0) {
    uint16_t port = 0;
    if (result != nullptr && result->ai_addr != nullptr) {
      // sin_port and sin6_port share their place in both socket addresses.
      if (result->ai_addrlen == sizeof(sockaddr_in) || result->ai_addrlen == sizeof(sockaddr_in6)) {
        port = ntohs(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_port);
      }
    }
    freeaddrinfo(result);
    if (port != 0) return port;
  }
  servent entry{};
  servent* found = nullptr;
  uint16_t port = 0;
  withScratch([&](char* scratch, size_t size) {
    const int rc = getservbyname_r(service, protocol == IPPROTO_UDP ? "udp" : "tcp", &entry,
                                   scratch, size, &found);
    if (rc != 0 || found == nullptr) return rc == ERANGE ? ERANGE : -1;
    // s_port holds the port in network byte order, hence the ntohs.
    port = ntohs(static_cast<uint16_t>(entry.s_port));
    return 0;
  });
  return port;
}
