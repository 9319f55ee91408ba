// Root of the reactor's handle sets, so that a set of any flavour is deleted through one type.
#pragma once

class CReactorBaseHandleSet {
 public:
  CReactorBaseHandleSet() = default;
  virtual ~CReactorBaseHandleSet() = default;
};
