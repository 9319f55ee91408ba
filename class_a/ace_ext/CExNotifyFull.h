// The wake-up channel cannot take a notification: its socket would block, or no reactor is
// attached. A plain qelm::CException by another type, so that a caller may tell this case from
// other failures; a clone is a plain CException.
#pragma once

#include "standard/CException.h"

class CExNotifyFull : public qelm::CException {
 public:
  CExNotifyFull() = default;
  /// A copy of every field of `other`.
  explicit CExNotifyFull(const qelm::CException& other);
  CExNotifyFull(const CExNotifyFull&) = default;
  CExNotifyFull& operator=(const CExNotifyFull&) = default;
  ~CExNotifyFull() override;
};
