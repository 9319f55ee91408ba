/*
 * Creates the shared event-handle table, points its change counter at the manager's wait-change
 * count, and ties each new set to the table.
 */
#include "ace_ext/CW32ReactorHandleSetMgr.h"

CW32ReactorHandleSetMgr::CW32ReactorHandleSetMgr()
    : _table(std::make_unique<CW32ReactorEventHandleSet>()) {
  _table->countChangesIn(_waitChangeCount());
}

// Reset in the destructor's body, so the table and its event handles go before the destructor
// returns.
CW32ReactorHandleSetMgr::~CW32ReactorHandleSetMgr() { _table.reset(); }

CReactorHandleSet* CW32ReactorHandleSetMgr::createHandleSet() {
  return new CW32ReactorHandleSet(*_table);
}
