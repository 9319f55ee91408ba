// A reactor handle set tied to the reactor's event-handle table, which it keeps in step with its
// masks: it builds the objects to wait on and, after a wait, the handles that became ready.
// Shares the table with the reactor's other sets and does not own it.
#pragma once

#include "ace_ext/CReactorHandleSet.h"
#include "ace_ext/CW32ReactorEventHandleSet.h"
#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CObjectLockPolicy.h"

class CW32ReactorHandleSet : public CReactorHandleSet {
 public:
  /// An empty set tied to `table`, which must outlive it.
  explicit CW32ReactorHandleSet(CW32ReactorEventHandleSet& table);

  /// The table's wait objects.
  void waitObjects(CW32ReactorWaitObjects& objects) const override;
  /// Every event handle of the table loses its mask, then takes the masks of this set's handles
  /// (READ|ACCEPT from the read set, WRITE|CONNECT from the write set, EXCEPT from the exception
  /// set); then the selections that changed are renewed. Throws the selection's failure.
  void refresh() override;
  ACE_HANDLE toUserHandle(ACE_HANDLE setHandle) const override;
  ACE_HANDLE toSetHandle(ACE_HANDLE userHandle) const override;
  /// Empties the set, then adds for each index with an entry the event classes that its event
  /// handle reports (which clears that report and resets its event). Indices without an entry
  /// are ignored. Throws the event handle's failure.
  void activatedHandles(const int32_t* indices, size_t count) override;

  /// Ties `handle` to the table for `mask`: at `index` when it is 0 or more, else onto the entry
  /// already holding it; then adds the mask here. Returns the set handle (a surrogate socket for
  /// a handle that is no socket).
  ACE_HANDLE registerHandle(ACE_HANDLE handle, int32_t mask, int32_t index);
  /// Makes `event` a wait object at `index` that reports READ for `surrogate`, and adds READ for
  /// the surrogate here. Returns 0.
  int registerEvent(qelm::platform::HANDLE event, ACE_HANDLE surrogate, int32_t index);
  /// Clears `mask` here and in the table (at `index` when it is 0 or more, else by handle).
  void unregisterHandle(ACE_HANDLE handle, int32_t mask, int32_t index);
  /// Selects the table entry of `handle` for the masks it has here.
  void refreshHandle(ACE_HANDLE handle);
  /// Selects the table entry for `maskBit` when this set holds `handle` for it.
  void refreshHandleFor(ACE_HANDLE handle, int32_t maskBit);
  /// Clears the table entry of `handle` of the masks it has here.
  void clearHandle(ACE_HANDLE handle);
  /// Deletes the table entry at `index`; throws "No such handle." when there is none.
  void deleteEventHandle(int32_t index);
  /// Renews every changed selection of the table.
  void associateAll();

 private:
  CW32ReactorEventHandleSet* _table;  // shared with the reactor's other sets, owned by the manager
};

/// The reactor's access to one of its handle sets: the set's lock is held while a pointer to it
/// exists.
using CW32ReactorHandleSetPtr =
    qelm::CGeneralPtr<CW32ReactorHandleSet, qelm::CMTNotOwnerPolicy, qelm::CNoMethodLockPolicy,
                      qelm::CObjectLockPolicy, qelm::CConstructorDeepCopyPolicy, qelm::CLockProxy,
                      qelm::CWordTftpClient>;
