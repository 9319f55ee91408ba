// The one throw sequence of the library. A throw site is a single statement:
//   QELM_THROW("CClass::method", CMessage("Cannot do %1.") << what, CMessage("Why."));
//   QELM_THROW_SYS("CClass::method", errno, CMessage("Cannot open file '%1'.") << path, CMessage());
//   QELM_THROW_STATIC("CClass::staticMethod", headline, reason);
// Sites that need another severity or a derived exception type call `throwException` directly
// with QELM_SITE(function).
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "standard/CException.h"
#include "standard/CMessage.h"

namespace qelm {

/// Where a throw happens: source file (below the code root), line, function and module word.
struct CThrowSite {
  const char* file;
  int line;
  const char* function;
  const char* module;
};

/// The demangled name of a type ("qelm::CMessage const*").
std::string demangledName(const std::type_info& type);

/// The origin text of a member throw site: the type name of the method's object pointer.
template <class T>
std::string originOf(T* /*self*/) {
  return demangledName(typeid(T*));
}

/// Fills an exception of type `E` in the order of the throw sequence and throws a copy of it.
template <class E = CException>
[[noreturn]] void throwException(const CThrowSite& site, const std::string& origin,
                                 const void* object, int32_t errorCode, int32_t severity,
                                 const CMessage& headline, const CMessage& reason);

/// The source path as recorded in exceptions: the file below the code root, without extension.
std::string throwSiteFile(const char* file);

template <class E>
void throwException(const CThrowSite& site, const std::string& origin, const void* object,
                    int32_t errorCode, int32_t severity, const CMessage& headline,
                    const CMessage& reason) {
  E e;
  e.setOrigin(origin);
  e.setFile(throwSiteFile(site.file));
  e.setLine(site.line);
  e.setMessage(headline);
  e.setErrorCode(errorCode);
  e.setReason(reason);
  e.setModule(site.module);
  e.setFunction(site.function);
  e.setSeverity(severity);
  e.setObject(object);
  throw E(e);
}

}  // namespace qelm

#define QELM_SITE(function) (::qelm::CThrowSite{__FILE__, __LINE__, (function), QELM_MODULE})

#define QELM_THROW(function, headline, reason)                                                  \
  ::qelm::throwException(QELM_SITE(function), ::qelm::originOf(this), this, 0,                 \
                         ::qelm::CException::severityError, (headline), (reason))

#define QELM_THROW_SYS(function, code, headline, reason)                                        \
  ::qelm::throwException(QELM_SITE(function), ::qelm::originOf(this), this, (code),            \
                         ::qelm::CException::severityError, (headline), (reason))

#define QELM_THROW_STATIC(function, headline, reason)                                           \
  ::qelm::throwException(QELM_SITE(function), "static", nullptr, 0,                             \
                         ::qelm::CException::severityError, (headline), (reason))

#define QELM_THROW_STATIC_SYS(function, code, headline, reason)                                 \
  ::qelm::throwException(QELM_SITE(function), "static", nullptr, (code),                        \
                         ::qelm::CException::severityError, (headline), (reason))
