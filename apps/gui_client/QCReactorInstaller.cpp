#include "gui_client/QCReactorInstaller.h"

#include "gui_client/QCReactor.h"

namespace {

// ACE keeps whether it owns its instance in a protected member and offers no reader: installing
// an owned instance as not owned would leak it, installing a borrowed one as owned would have
// ACE delete it at exit.
struct InstanceOwnership : ACE_Reactor {
  static bool owned() { return delete_reactor_; }
};

}  // namespace

QCReactorInstaller::QCReactorInstaller(QCReactor& reactor)
    : _wrapper(&reactor, false), _previousOwned(InstanceOwnership::owned()) {
  _previous = ACE_Reactor::instance(&_wrapper, false);
}

QCReactorInstaller::~QCReactorInstaller() {
  if (ACE_Reactor::instance() == &_wrapper) ACE_Reactor::instance(_previous, _previousOwned);
}
