// Throw sites of the reactor's class templates. A template is compiled by whichever component
// uses it, so its module word comes from the instance's word type, not from QELM_MODULE:
//   QELM_THROW_WORD(Word, "CClass::method", "Headline.", "Reason.");
#pragma once

#include "standard/CException.h"
#include "standard/CMessage.h"
#include "standard/CThrow.h"

#include <cstdint>

namespace qelm {

/// Throws a CException from `self` with the word of `Word`, the given texts (a null reason for
/// none) and a system error code.
template <class Word, class Self>
[[noreturn]] void throwWithWord(const char* file, int line, const char* function, Self* self,
                                int32_t errorCode, const char* headline, const char* reason) {
  throwException(CThrowSite{file, line, function, Word::word}, originOf(self), self, errorCode,
                 CException::severityError, CMessage(headline, Word::word),
                 CMessage(reason != nullptr ? reason : "", Word::word));
}

}  // namespace qelm

#define QELM_THROW_WORD(Word, function, headline, reason) \
  ::qelm::throwWithWord<Word>(__FILE__, __LINE__, (function), this, 0, (headline), (reason))

#define QELM_THROW_WORD_SYS(Word, function, code, headline, reason) \
  ::qelm::throwWithWord<Word>(__FILE__, __LINE__, (function), this, (code), (headline), (reason))
