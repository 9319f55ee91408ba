// Root of the library's reactor implementations: ACE's reactor interface, unchanged.
#pragma once

#include <ace/Reactor_Impl.h>

class CGeneralReactorBase : public ACE_Reactor_Impl {
 public:
  CGeneralReactorBase() = default;
  ~CGeneralReactorBase() override = default;
};
