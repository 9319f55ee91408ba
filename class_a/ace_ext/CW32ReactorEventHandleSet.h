// The reactor's table of event handles by wait index (the index of the registration in the
// reactor's registration table). Owns its event handles. No lock: the reactor's thread is the
// only caller, through the handle sets that share the table.
#pragma once

#include "ace_ext/CIW32ReactorEventHandle.h"
#include "ace_ext/CW32ReactorEventHandleFactory.h"

#include <ace/Handle_Set.h>

#include <cstdint>
#include <map>
#include <memory>

/// The objects of one wait: the events in wait order, and for each the wait index of its entry,
/// which a position reported by the wait translates to.
struct CW32ReactorWaitObjects {
  qelm::platform::DWORD count = 0;
  qelm::platform::HANDLE events[MAXIMUM_WAIT_OBJECTS];
  int32_t keys[MAXIMUM_WAIT_OBJECTS];
};

class CW32ReactorEventHandleSet {
 public:
  CW32ReactorEventHandleSet();
  /// Deletes every event handle.
  ~CW32ReactorEventHandleSet();

  CW32ReactorEventHandleSet(const CW32ReactorEventHandleSet&) = delete;
  CW32ReactorEventHandleSet& operator=(const CW32ReactorEventHandleSet&) = delete;

  /// The index of the first entry in index order whose set handle is `setHandle`, or -1; the
  /// entry goes to `found` when given.
  int32_t _findByHandle(ACE_HANDLE setHandle, CIW32ReactorEventHandle** found = nullptr) const;
  /// A new event handle for `handle` at `index` when the index is free, else `mask` added to
  /// that entry; then its selection is renewed. Returns the entry's set handle (a surrogate socket
  /// for a handle that is no socket). Throws the selection's failure.
  ACE_HANDLE registerAt(int32_t index, ACE_HANDLE handle, int32_t mask);
  /// Stores at `index` a non-I/O event handle waiting on `event`, known as `surrogate`, for READ,
  /// replacing what the index held. Returns 0.
  int addEventAt(qelm::platform::HANDLE event, ACE_HANDLE surrogate, int32_t index);
  /// Adds `bits` to the entry of `setHandle`; returns it, or null when there is none.
  CIW32ReactorEventHandle* addMaskByHandle(ACE_HANDLE setHandle, int32_t bits);
  /// `addMaskByHandle`, then the entry's selection is renewed. No entry: nothing happens.
  void addMaskAndAssociate(ACE_HANDLE setHandle, int32_t bits);
  /// Removes `bits` from the entry at `index` and renews its selection. No entry: nothing.
  void clearMaskAt(int32_t index, int32_t bits);
  /// `clearMaskAt` for the entry of `setHandle`; 0, or -1 when there is none.
  int clearMaskByHandle(ACE_HANDLE setHandle, int32_t bits);
  /// Clears the entry's mask and renews its selection; 0, or -1 when there is none.
  int resetHandle(ACE_HANDLE setHandle);
  /// Clears every entry's mask, selecting nothing yet.
  void resetAll();
  /// Renews the selection of every entry whose network events changed, in index order.
  void associateAll();
  /// Gives every entry the mask that the three sets hold for its set handle (the read set READ
  /// and ACCEPT, the write set WRITE and CONNECT, the exception set EXCEPT), then
  /// `associateAll`. An entry whose set handle an entry at a lower index holds as well gets none:
  /// the same as `resetAll` followed by `addMaskByHandle` for each handle of each set.
  void selectFrom(const ACE_Handle_Set& read, const ACE_Handle_Set& write,
                  const ACE_Handle_Set& except);
  /// Deletes the entry at `index`. Throws "Failed to delete reactor event handle." / "No such
  /// handle." when there is none.
  int _deleteEventHandle(int32_t index);
  /// Fills `objects` with the event of every entry that selects a network event, in index
  /// order, with its index. At most MAXIMUM_WAIT_OBJECTS; the reactor registers no more.
  void waitObjects(CW32ReactorWaitObjects& objects) const;
  /// The entry at `index`, or null.
  CIW32ReactorEventHandle* eventHandleAt(int32_t index) const;
  /// The handle that the application registered for `setHandle`: the event for a non-I/O or
  /// Win-I/O entry, the socket itself for an I/O entry; -1 when there is no entry.
  ACE_HANDLE toUserHandle(ACE_HANDLE setHandle) const;
  /// The set handle of the first non-I/O or Win-I/O entry waiting on `userHandle`; otherwise
  /// `userHandle` itself.
  ACE_HANDLE toSetHandle(ACE_HANDLE userHandle) const;

  /// Number of entries.
  size_t size() const { return _handles.size(); }
  /// From now on every change this table makes to its entries adds one to `changes`, which must
  /// outlive the table. The reactor's table counts into its manager's count of wait changes; a
  /// table alone counts for nobody.
  void countChangesIn(uint64_t& changes) { _changes = &changes; }

 private:
  using Entries = std::map<int32_t, std::unique_ptr<CIW32ReactorEventHandle>>;

  void _changed() { ++*_changes; }
  // The first entry in index order whose set handle is `setHandle`, or the end.
  Entries::const_iterator _entryOf(ACE_HANDLE setHandle) const;

  Entries _handles;
  std::unique_ptr<CW32ReactorEventHandleFactory> _factory;
  // Where changes are counted: the manager's count, or this table's own, which nobody reads
  // (a branch per change would cost the per-wait iteration set more than the addition).
  uint64_t _uncounted = 0;
  uint64_t* _changes = &_uncounted;
};
