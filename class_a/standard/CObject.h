// Root of the library's value classes: a text form, setting from text, and a class name, so that
// messages, variants and the configuration can treat every value alike.
#pragma once

#include <string>

namespace qelm {

class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
  virtual ~CObject();

  /// The type name of a pointer to a read-only CObject; the same text for every object.
  virtual std::string className() const;
  /// Sets the value from its text form; throws the class's own failure on bad text.
  virtual void set(const std::string& text) = 0;
  /// The text form.
  virtual std::string string() const = 0;
  /// Forwards to set(const std::string&).
  virtual void set(const char* text);
  /// The text form, by value.
  virtual std::string toText() const;
};

}  // namespace qelm
