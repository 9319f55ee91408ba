// A reactor for tests of what a handler asks of reactors: an ACE_Reactor over a select reactor of
// its own that records every handle it is asked to remove.
#pragma once

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>

#include <vector>

namespace reactortest {

class RecordingReactor : public ACE_Reactor {
 public:
  RecordingReactor() : ACE_Reactor(new Recording, true) {}

  /// The handles it was asked to remove, in order.
  const std::vector<ACE_HANDLE>& removals() const {
    return static_cast<const Recording*>(implementation())->removals;
  }
  /// Whether a handler is registered for input on `handle`.
  bool watches(ACE_HANDLE handle) {
    ACE_Event_Handler* handler = nullptr;
    return ACE_Reactor::handler(handle, ACE_Event_Handler::READ_MASK, &handler) == 0;
  }

 private:
  // ACE_Reactor passes each call on to its implementation, where the calls are virtual.
  struct Recording : ACE_Select_Reactor {
    int remove_handler(ACE_HANDLE handle, ACE_Reactor_Mask mask) override {
      removals.push_back(handle);
      return ACE_Select_Reactor::remove_handler(handle, mask);
    }
    using ACE_Select_Reactor::remove_handler;
    std::vector<ACE_HANDLE> removals;
  };
};

/// Makes `reactor` the process-wide instance, not owned by ACE, while it lives; then puts back
/// the one before.
class InstalledInstance {
 public:
  explicit InstalledInstance(ACE_Reactor& reactor)
      : _previous(ACE_Reactor::instance(&reactor, false)) {}
  ~InstalledInstance() { ACE_Reactor::instance(_previous, false); }
  InstalledInstance(const InstalledInstance&) = delete;
  InstalledInstance& operator=(const InstalledInstance&) = delete;

 private:
  ACE_Reactor* _previous;
};

}  // namespace reactortest
