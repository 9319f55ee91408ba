// The handle-set manager of the event-object reactor: owns the reactor's event-handle table, ties
// every set it makes to it, and counts the table's changes among the wait changes.
#pragma once

#include "ace_ext/CReactorHandleSetMgr.h"
#include "ace_ext/CW32ReactorEventHandleSet.h"
#include "ace_ext/CW32ReactorHandleSet.h"

#include <memory>

class CW32ReactorHandleSetMgr : public CReactorHandleSetMgr {
 public:
  /// Creates the table; the sets follow with `createHandleSets`.
  CW32ReactorHandleSetMgr();
  /// Deletes the table with all its event handles before the sets go.
  ~CW32ReactorHandleSetMgr() override;

  /// A new empty CW32ReactorHandleSet tied to the table, owned by the caller.
  CReactorHandleSet* createHandleSet() override;

  CW32ReactorEventHandleSet& eventHandles() { return *_table; }

 private:
  std::unique_ptr<CW32ReactorEventHandleSet> _table;
};
