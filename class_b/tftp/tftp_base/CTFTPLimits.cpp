/*
 * Rejects a requested time-out above kMaxTimeoutSeconds by throwing a two-part message; anything
 * at or below it returns silently.
 */
#include "tftp_base/CTFTPLimits.h"

#include "standard/CMessage.h"
#include "standard/CThrow.h"

void CTFTPLimits::checkRequestedTimeout(int64_t seconds) {
  // Compared in 64 bits so a huge request cannot wrap before the check; zero and negatives pass,
  // leaving the engine's default to apply.
  if (seconds <= static_cast<int64_t>(kMaxTimeoutSeconds)) return;
  QELM_THROW_STATIC("CTFTPLimits::checkRequestedTimeout",
                    qelm::CMessage("Cannot use the timeout of %1 seconds.") << seconds,
                    qelm::CMessage("The timeout must not exceed %1 seconds.")
                        << kMaxTimeoutSeconds);
}
