// One phase of a dispatch pass (timers, or the I/O sets): calls the dispatch policy's operation
// for it through the policy's virtual table, so that a derived policy's version runs.
#pragma once

class CReactorHandleSet;

template <class DispatchPolicy>
class CReactorDispatchCmd {
 public:
  using Operation = int (DispatchPolicy::*)(CReactorHandleSet&, int&, int&);

  CReactorDispatchCmd(DispatchPolicy* policy, Operation operation)
      : _policy(policy), _operation(operation) {}
  virtual ~CReactorDispatchCmd() = default;

  /// The phase's result: 0, or -1 when the registrations changed.
  int run(CReactorHandleSet& set, int& active, int& dispatched) {
    return (_policy->*_operation)(set, active, dispatched);
  }

 private:
  DispatchPolicy* _policy;
  Operation _operation;
};
