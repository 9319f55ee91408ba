// ACE defines MAXIMUM_WAIT_OBJECTS as 0 outside Windows; code that includes an ACE header before
// the event objects must still see the Windows limit.
#include "ace/Global_Macros.h"

#include "platform/EventObjects.h"

static_assert(MAXIMUM_WAIT_OBJECTS == 64, "the Windows wait limit must override ACE's placeholder");
