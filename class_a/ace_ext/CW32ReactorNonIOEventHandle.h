// A plain waitable handle (an event object) registered with the reactor; the handle sets know it
// by a surrogate socket that this object owns and closes.
#pragma once

#include "ace_ext/CIW32ReactorEventHandle.h"

class CW32ReactorNonIOEventHandle : public CIW32ReactorEventHandle {
 public:
  /// Waits on `event`; `surrogate` is the set handle and is closed with this object.
  CW32ReactorNonIOEventHandle(qelm::platform::HANDLE event, ACE_HANDLE surrogate, int32_t mask);
  /// Closes the surrogate socket; the event stays with whoever registered it.
  ~CW32ReactorNonIOEventHandle() override;

  /// Nothing to select: the event is waited on as it is.
  void associate() override;
  /// The registered mask: a signalled event means every registered class.
  int32_t resetAndGetActivatedMask() override;
};
