#include "gui_client/QCReactor.h"

#include "ace_ext/MonotonicTimerHeap.h"
#include "platform/WaitMilliseconds.h"

#include <QMetaObject>
#include <QThread>
#include <ace/Guard_T.h>

#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>
#include <limits>

namespace {

// What one direction of a handle is in Qt's terms and in the select reactor's.
struct DirectionInfo {
  QSocketNotifier::Type type;
  ACE_Reactor_Mask mask;
  ACE_Handle_Set ACE_Select_Reactor_Handle_Set::*set;
  ACE_EH_PTMF callback;
};

const DirectionInfo kDirectionInfo[] = {
    {QSocketNotifier::Read, ACE_Event_Handler::READ_MASK, &ACE_Select_Reactor_Handle_Set::rd_mask_,
     &ACE_Event_Handler::handle_input},
    {QSocketNotifier::Write, ACE_Event_Handler::WRITE_MASK,
     &ACE_Select_Reactor_Handle_Set::wr_mask_, &ACE_Event_Handler::handle_output},
    {QSocketNotifier::Exception, ACE_Event_Handler::EXCEPT_MASK,
     &ACE_Select_Reactor_Handle_Set::ex_mask_, &ACE_Event_Handler::handle_exception},
};

// ACE's handle sets are fd_sets and do not check their index.
bool inRange(ACE_HANDLE handle) { return handle >= 0 && handle < FD_SETSIZE; }

int refuse(int error) {
  errno = error;
  return -1;
}

}  // namespace

QCReactor::QCReactor(QObject* parent)
    : QObject(parent),
      ACE_Select_Reactor(nullptr, newMonotonicTimerHeap(), 1 /* no notification pipe */, nullptr,
                         false /* no signal masking around every bit_ops */) {
  // The select reactor does not delete a timer queue it was given; its close does so once when
  // told it owns it (closing a heap twice would free its nodes twice).
  delete_timer_queue_ = true;
  _timer.setSingleShot(true);
  _timer.setTimerType(Qt::PreciseTimer);
  connect(&_timer, &QTimer::timeout, this, &QCReactor::timerDue);
}

QCReactor::~QCReactor() { close(); }

int QCReactor::register_handler(ACE_Event_Handler* handler, ACE_Reactor_Mask mask) {
  if (handler == nullptr) return refuse(EINVAL);
  return ACE_Select_Reactor::register_handler(handler, mask);
}

long QCReactor::schedule_timer(ACE_Event_Handler* handler, const void* arg,
                               const ACE_Time_Value& delay, const ACE_Time_Value& interval) {
  const long id = ACE_Select_Reactor::schedule_timer(handler, arg, delay, interval);
  armTimer();
  return id;
}

int QCReactor::reset_timer_interval(long timerId, const ACE_Time_Value& interval) {
  const int result = ACE_Select_Reactor::reset_timer_interval(timerId, interval);
  armTimer();
  return result;
}

int QCReactor::cancel_timer(ACE_Event_Handler* handler, int dontCallHandleClose) {
  const int result = ACE_Select_Reactor::cancel_timer(handler, dontCallHandleClose);
  armTimer();
  return result;
}

int QCReactor::cancel_timer(long timerId, const void** arg, int dontCallHandleClose) {
  const int result = ACE_Select_Reactor::cancel_timer(timerId, arg, dontCallHandleClose);
  armTimer();
  return result;
}

int QCReactor::handle_events(ACE_Time_Value*) { return refuse(ENOTSUP); }
int QCReactor::handle_events(ACE_Time_Value&) { return refuse(ENOTSUP); }
int QCReactor::alertable_handle_events(ACE_Time_Value*) { return refuse(ENOTSUP); }
int QCReactor::alertable_handle_events(ACE_Time_Value&) { return refuse(ENOTSUP); }
int QCReactor::notify(ACE_Event_Handler*, ACE_Reactor_Mask, ACE_Time_Value*) {
  return refuse(ENOTSUP);
}

int QCReactor::close() {
  _timer.stop();
  // The repository's close removes every registration through bit_ops, so the notifiers go with
  // them; whatever is left is dropped below.
  const int result = ACE_Select_Reactor::close();
  for (auto& [handle, notifiers] : _notifiers) {
    for (QSocketNotifier*& notifier : notifiers) {
      if (notifier == nullptr) continue;
      notifier->setEnabled(false);
      notifier->deleteLater();
      notifier = nullptr;
    }
  }
  _notifiers.clear();
  return result;
}

int QCReactor::register_handler_i(ACE_HANDLE handle, ACE_Event_Handler* handler,
                                  ACE_Reactor_Mask mask) {
  if (handler == nullptr || !inRange(handle)) return refuse(EINVAL);
  // A notifier on a closed descriptor makes Qt's loop warn on every pass.
  if (::fcntl(handle, F_GETFD) == -1) return refuse(EBADF);
  const int result = ACE_Select_Reactor::register_handler_i(handle, handler, mask);
  followWaitSet(handle);
  return result;
}

int QCReactor::remove_handler_i(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
  if (!inRange(handle)) return refuse(EINVAL);
  const int result = ACE_Select_Reactor::remove_handler_i(handle, mask);
  followWaitSet(handle);
  return result;
}

// Suspension moves the bits between the wait and suspend sets by itself, not through bit_ops.
int QCReactor::suspend_i(ACE_HANDLE handle) {
  if (!inRange(handle)) return refuse(EINVAL);
  const int result = ACE_Select_Reactor::suspend_i(handle);
  followWaitSet(handle);
  return result;
}

int QCReactor::resume_i(ACE_HANDLE handle) {
  if (!inRange(handle)) return refuse(EINVAL);
  const int result = ACE_Select_Reactor::resume_i(handle);
  followWaitSet(handle);
  return result;
}

int QCReactor::bit_ops(ACE_HANDLE handle, ACE_Reactor_Mask mask, ACE_Select_Reactor_Handle_Set& set,
                       int ops) {
  if (!inRange(handle)) return refuse(EINVAL);
  const int result = ACE_Select_Reactor::bit_ops(handle, mask, set, ops);
  followWaitSet(handle);
  return result;
}

void QCReactor::followWaitSet(ACE_HANDLE handle) {
  if (!inRange(handle)) return;
  Notifiers& notifiers = _notifiers[handle];
  bool any = false;
  for (int d = 0; d < kDirections; ++d) {
    const DirectionInfo& info = kDirectionInfo[d];
    QSocketNotifier*& notifier = notifiers[d];
    const bool waited = (wait_set_.*info.set).is_set(handle) != 0;
    if (waited && notifier == nullptr) {
      notifier = new QSocketNotifier(handle, info.type, this);
      QSocketNotifier* self = notifier;
      const auto direction = static_cast<Direction>(d);
      connect(notifier, &QSocketNotifier::activated, this,
              [this, self, direction] { activated(self, direction); });
    } else if (!waited && notifier != nullptr) {
      // Disabled now, so that Qt's loop no longer watches the descriptor (which may be closed
      // next); deleted later, as this may run inside the notifier's own signal.
      notifier->setEnabled(false);
      notifier->deleteLater();
      notifier = nullptr;
    }
    any = any || notifier != nullptr;
  }
  if (!any) _notifiers.erase(handle);
}

bool QCReactor::current(ACE_HANDLE handle, Direction direction,
                        const QSocketNotifier* notifier) const {
  const auto found = _notifiers.find(handle);
  return found != _notifiers.end() && found->second[direction] == notifier;
}

void QCReactor::activated(QSocketNotifier* notifier, Direction direction) {
  const auto handle = static_cast<ACE_HANDLE>(notifier->socket());
  // An activation that was already queued when the bit went (or the descriptor got another
  // notifier) belongs to nobody now.
  if (!current(handle, direction, notifier)) return;
  bool again = false;
  {
    ACE_GUARD(ACE_Select_Reactor_Token, guard, token_);
    const DirectionInfo& info = kDirectionInfo[direction];
    ACE_Event_Handler* handler = handler_rep_.find(handle);
    if ((wait_set_.*info.set).is_set(handle) && handler != nullptr) {
      // -1 from the handler removes this mask and calls its handle_close once.
      notify_handle(handle, info.mask, ready_set_.*info.set, handler, info.callback);
    }
    // A handler that returned more than 0 asks to be called again without waiting.
    if ((ready_set_.*info.set).is_set(handle)) {
      (ready_set_.*info.set).clr_bit(handle);
      again = true;
    }
  }
  if (again) {
    QMetaObject::invokeMethod(
        this,
        [this, guarded = QPointer<QSocketNotifier>(notifier), direction] {
          if (guarded) activated(guarded, direction);
        },
        Qt::QueuedConnection);
  }
  armTimer();
}

void QCReactor::timerDue() {
  {
    ACE_GUARD(ACE_Select_Reactor_Token, guard, token_);
    if (timer_queue_ != nullptr) {
      int dispatched = 0;
      dispatch_timer_handlers(dispatched);
    }
  }
  armTimer();
}

void QCReactor::armTimer() {
  // A QTimer starts only on its own thread.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { armTimer(); }, Qt::QueuedConnection);
    return;
  }
  ACE_Time_Value left;
  const ACE_Time_Value* due = nullptr;
  {
    ACE_GUARD(ACE_Select_Reactor_Token, guard, token_);
    if (timer_queue_ != nullptr) due = timer_queue_->calculate_timeout(nullptr, &left);
  }
  if (due == nullptr) {
    _timer.stop();
    return;
  }
  _timer.start(static_cast<int>(qelm::platform::millisecondsRoundedUp(
      left.sec(), left.usec(), std::numeric_limits<int>::max())));
}
