// The dispatch of one event class (WRITE, EXCEPT or READ): the handles of that class from the
// current wait, and the handler callback and ready set that go with the class.
#pragma once

#include <ace/Event_Handler.h>
#include <ace/Handle_Set.h>

#include <cstdint>

template <class DispatchPolicy>
class CReactorDispatchIOSetCmd {
 public:
  using Callback = int (ACE_Event_Handler::*)(ACE_HANDLE);

  /// `readySet` is the reactor's ready set of this class; it outlives the command.
  CReactorDispatchIOSetCmd(DispatchPolicy* policy, int32_t mask, Callback callback,
                           ACE_Handle_Set* readySet)
      : _callback(callback), _mask(mask), _policy(policy), _readySet(readySet) {}
  virtual ~CReactorDispatchIOSetCmd() = default;

  /// Dispatches the handles still pending in the dispatch copy; see the policy's
  /// `_dispatchIOSet`.
  int run(int active, int& dispatched) {
    return _policy->_dispatchIOSet(active, dispatched, _mask, _dispatchCopy, _readySet, _callback);
  }
  /// The handles of this class that the wait found.
  void setDispatchSet(const ACE_Handle_Set& handles) { _dispatchCopy = handles; }

  int32_t mask() const { return _mask; }

 private:
  Callback _callback;
  ACE_Handle_Set _dispatchCopy;  // whole set, so that one copy per dispatch suffices
  int32_t _mask;
  DispatchPolicy* _policy;
  ACE_Handle_Set* _readySet;
};
