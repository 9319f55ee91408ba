// An open local file as the file manager hands it out: the manager creates it on open and deletes
// it on close; whoever holds the pointer in between never deletes it.
#pragma once

#include <string>

class CIDescriptor {
 public:
  /// The file's path as it was opened.
  virtual const std::string& name() const = 0;
  virtual ~CIDescriptor();
};
