// Which handles the reactor watches for which event class: a read, a write and an exception
// ACE_Handle_Set with the set's own lock (held by the reactor's handle-set pointers while they
// exist). Handles are set handles; the invalid handle and handles beyond the 1024 that an
// ACE_Handle_Set holds are never stored.
#pragma once

#include "ace_ext/CReactorBaseHandleSet.h"
#include "ace_ext/CW32ReactorEventHandleSet.h"
#include "standard/CMutex.h"

#include <ace/Handle_Set.h>

#include <cstddef>
#include <cstdint>

class CReactorHandleSet : public CReactorBaseHandleSet {
 public:
  CReactorHandleSet();
  ~CReactorHandleSet() override;

  CReactorHandleSet(const CReactorHandleSet&) = delete;
  CReactorHandleSet& operator=(const CReactorHandleSet&) = delete;

  /// The objects to wait on for these handles; none here.
  virtual void waitObjects(CW32ReactorWaitObjects& objects) const;
  /// Brings the wait objects in line with the masks; nothing here.
  virtual void refresh();
  /// The handle the application registered for a set handle; the same handle here.
  virtual ACE_HANDLE toUserHandle(ACE_HANDLE setHandle) const;
  /// The set handle for a registered handle; the same handle here.
  virtual ACE_HANDLE toSetHandle(ACE_HANDLE userHandle) const;
  /// Makes the set hold the handles that became ready at the given wait indices; nothing here.
  virtual void activatedHandles(const int32_t* indices, size_t count);

  /// The read, write or exception set for READ, WRITE or EXCEPT. Any other value throws "Failed
  /// to get reactor wait objects." / "Invalid mask.".
  ACE_Handle_Set& getWaitObjects(int32_t maskBit);
  const ACE_Handle_Set& getWaitObjects(int32_t maskBit) const;
  /// GET, SET, ADD or CLR `mask` for `handle`: READ, ACCEPT and CONNECT touch the read set, WRITE
  /// and CONNECT the write set, EXCEPT and CONNECT the exception set; SET also removes the handle
  /// from the sets it does not touch. Returns the handle's former READ|WRITE|EXCEPT bits. Any
  /// other operation throws "Failed to apply reactor mask." / "Invalid mask." (nothing changed).
  int32_t applyMask(int operation, int32_t mask, ACE_HANDLE handle);
  /// `applyMask` with ADD, without the former bits: for the ready handles of every wait.
  void addMask(int32_t mask, ACE_HANDLE handle);
  /// READ, WRITE and EXCEPT for the sets that hold `handle`.
  void currentMask(ACE_HANDLE handle, int32_t& mask) const;
  bool isRegistered(ACE_HANDLE handle) const;
  /// Held by the set of a requested READ, WRITE or EXCEPT bit.
  bool isRegisteredFor(ACE_HANDLE handle, int32_t mask) const;
  bool hasHandles() const;
  /// The handles of the three sets added up (a handle in two sets counts twice).
  size_t handleCount() const;
  /// The largest handle any set holds; the invalid handle when they are empty.
  ACE_HANDLE maxHandle() const;
  /// Copies the three sets of `other`.
  void copyFrom(const CReactorHandleSet& other);
  /// Moves `handle` from each set of `source` that holds it into this object's set of the same
  /// class.
  void moveHandle(ACE_HANDLE handle, CReactorHandleSet& source);
  /// Adds `handle` to (removes it from) the set of each READ, WRITE or EXCEPT bit of `mask`.
  void setBits(ACE_HANDLE handle, int32_t mask);
  void clearBits(ACE_HANDLE handle, int32_t mask);
  /// Empties the three sets.
  void reset();
  /// Recounts the three sets.
  void sync();
  /// Whether `handle` is registered for every event class that `mask` asks for (the grouping
  /// of `applyMask`).
  bool checkMask(int32_t mask, ACE_HANDLE handle) const;

  /// The set's object lock, held by the reactor's handle-set pointers.
  qelm::CMutex& objectLock() { return _lock; }

  /// From now on every change of the three sets (and every handing out of one for writing) adds
  /// one to `changes`, which must outlive the set. The reactor's wait set counts into its
  /// manager's count of wait changes; other sets count for nobody.
  void countChangesIn(uint64_t& changes) { _changes = &changes; }

  /// Whether an ACE_Handle_Set can hold `handle`.
  static bool fits(ACE_HANDLE handle) { return handle >= 0 && handle < ACE_Handle_Set::MAXSIZE; }

 private:
  void _changed() { ++*_changes; }
  [[noreturn]] void _throwInvalidWaitMask() const;

  ACE_Handle_Set _read;
  ACE_Handle_Set _write;
  ACE_Handle_Set _except;
  qelm::CMutex _lock;
  // Where changes are counted: the manager's count, or this set's own, which nobody reads
  // (a branch per change would cost the per-wait iteration set more than the addition).
  uint64_t _uncounted = 0;
  uint64_t* _changes = &_uncounted;
};
