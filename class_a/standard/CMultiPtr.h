// One value of type T per thread, keyed by the calling thread's id, under a lock of type M held
// by every operation. Each thread reads and writes its own entry; the owner empties the map at
// the end. The map never deletes what T points to. Word carries the module word of the
// component that instantiates it, for its exceptions.
#pragma once

#include <cstdint>
#include <map>

#include "platform/Thread.h"
#include "standard/CException.h"
#include "standard/CGuard.h"
#include "standard/CMessage.h"
#include "standard/CModuleWord.h"
#include "standard/CThrow.h"

namespace qelm {

template <class T, class M, class Word = CWordExtended>
class CMultiPtr {
 public:
  CMultiPtr() = default;
  /// Empties the map under the lock; the pointed-to objects stay alive.
  virtual ~CMultiPtr() {
    CGuard<M> guard(_lock);
    _entries.clear();
  }

  CMultiPtr(const CMultiPtr&) = delete;
  CMultiPtr& operator=(const CMultiPtr&) = delete;

  /// The calling thread's value. The reference stays valid until the entry is popped; only the
  /// thread itself and the owner at the end change it.
  /// Throws "Failed to find in multi-pointer." / "No Thread Local Storage." without an entry.
  T& get() {
    CGuard<M> guard(_lock);
    const auto found = _entries.find(platform::currentThreadId());
    if (found == _entries.end()) {
      _throw(__LINE__, "CMultiPtr::get", CMessage("Failed to find in multi-pointer.", Word::word),
             CMessage("No Thread Local Storage.", Word::word));
    }
    return found->second;
  }

  /// Enters `value` for the calling thread; returns the number of entries afterwards.
  /// Throws "Failed to insert multi-pointer for thread id %1." / "Thread Local Storage already
  /// exists." when the thread has an entry, which keeps its value.
  uint64_t insert(T value) {
    CGuard<M> guard(_lock);
    const uint32_t id = platform::currentThreadId();
    if (!_entries.emplace(id, value).second) {
      _throw(__LINE__, "CMultiPtr::insert",
             CMessage("Failed to insert multi-pointer for thread id %1.", Word::word) << id,
             CMessage("Thread Local Storage already exists.", Word::word));
    }
    return _entries.size();
  }

  /// Whether the calling thread has an entry.
  bool exists() const {
    CGuard<M> guard(_lock);
    return _entries.count(platform::currentThreadId()) != 0;
  }

  /// Whether no thread has an entry.
  bool empty() const {
    CGuard<M> guard(_lock);
    return _entries.empty();
  }

  /// Removes the entry with the smallest thread id and returns its value.
  /// Throws "Failed to pop from multi-pointer." / "Multi-pointer is empty." on an empty map.
  T pop() {
    CGuard<M> guard(_lock);
    if (_entries.empty()) {
      _throw(__LINE__, "CMultiPtr::pop", CMessage("Failed to pop from multi-pointer.", Word::word),
             CMessage("Multi-pointer is empty.", Word::word));
    }
    const auto first = _entries.begin();
    T value = first->second;
    _entries.erase(first);
    return value;
  }

 private:
  [[noreturn]] void _throw(int line, const char* function, const CMessage& headline,
                           const CMessage& reason) {
    throwException(CThrowSite{__FILE__, line, function, Word::word}, originOf(this), this, 0,
                   CException::severityError, headline, reason);
  }

  std::map<uint32_t, T> _entries;  // guarded by _lock
  mutable M _lock;
};

}  // namespace qelm
