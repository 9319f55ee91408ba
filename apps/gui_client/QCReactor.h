// The dialog program's reactor: ACE's select reactor whose waiting is done by Qt's event loop,
// so that socket input and timers of ACE handlers (the transfer engine) run inside whatever loop
// Qt is running: the application's, a dialog's, a message box's. Debian's ACE has no Qt reactor;
// this stands in for it. Registration, masks, suspension and dispatch stay the select reactor's
// own; only the waiting is replaced:
// - each registered handle has one QSocketNotifier per direction (read, write, exception),
//   existing exactly while the reactor's wait set holds that bit. One whose bit goes is disabled
//   at once and deleted later (never inside its own signal), so a descriptor that is closed and
//   opened again gets a fresh notifier;
// - the timer queue (a timer heap on the monotonic clock that the console reactor uses too) is
//   followed by one single-shot precise QTimer set to its earliest expiry, rounded up to whole
//   milliseconds (early firing would spin).
// One thread: use it on the thread that made it; only the timer calls may come from another
// thread (the QTimer is then set through a queued call). A handler that opens a nested event loop
// (a message box) keeps every handler dispatching, itself included: it must read its input before
// it opens the loop, or suspend itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <ace/Select_Reactor.h>

#include <array>
#include <map>

class QCReactor : public QObject, public ACE_Select_Reactor {
  Q_OBJECT

 public:
  /// Opens the reactor: no notification pipe, no signal masking, its own timer heap.
  explicit QCReactor(QObject* parent = nullptr);
  /// Closes it (see close).
  ~QCReactor() override;
  QCReactor(const QCReactor&) = delete;
  QCReactor& operator=(const QCReactor&) = delete;

  /// Registration as ACE's, but a null handler, an invalid handle, a handle at or above
  /// FD_SETSIZE (1024, past the end of ACE's handle sets) and a descriptor that is not open are
  /// refused: -1 with errno EINVAL (EBADF for the closed descriptor), nothing changed.
  int register_handler(ACE_Event_Handler* handler, ACE_Reactor_Mask mask) override;
  using ACE_Select_Reactor::register_handler;

  /// The timer operations of ACE's reactor; each then sets the QTimer to the queue's earliest
  /// expiry (through a queued call when made on another thread).
  long schedule_timer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                      const ACE_Time_Value& interval = ACE_Time_Value::zero) override;
  int reset_timer_interval(long timerId, const ACE_Time_Value& interval) override;
  int cancel_timer(ACE_Event_Handler* handler, int dontCallHandleClose = 1) override;
  int cancel_timer(long timerId, const void** arg = nullptr, int dontCallHandleClose = 1) override;

  /// Not for use: Qt's event loop dispatches. Returns -1 with errno ENOTSUP and dispatches
  /// nothing.
  int handle_events(ACE_Time_Value* maxWaitTime = nullptr) override;
  int handle_events(ACE_Time_Value& maxWaitTime) override;
  int alertable_handle_events(ACE_Time_Value* maxWaitTime = nullptr) override;
  int alertable_handle_events(ACE_Time_Value& maxWaitTime) override;
  /// Not for use: there is no notification channel. Returns -1 with errno ENOTSUP.
  int notify(ACE_Event_Handler* handler = nullptr,
             ACE_Reactor_Mask mask = ACE_Event_Handler::EXCEPT_MASK,
             ACE_Time_Value* timeout = nullptr) override;

  /// Calls handle_close once for every handler still registered, drops pending timers (ACE's
  /// deletion upcall) and the notifiers. The reactor takes nothing afterwards; a second call
  /// does nothing.
  int close() override;

 protected:
  int register_handler_i(ACE_HANDLE handle, ACE_Event_Handler* handler,
                         ACE_Reactor_Mask mask) override;
  using ACE_Select_Reactor::register_handler_i;
  int remove_handler_i(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  using ACE_Select_Reactor::remove_handler_i;
  int suspend_i(ACE_HANDLE handle) override;
  int resume_i(ACE_HANDLE handle) override;
  /// Every change of a handle's bits passes here (registration, removal, mask changes): the
  /// notifiers follow the wait set.
  int bit_ops(ACE_HANDLE handle, ACE_Reactor_Mask mask, ACE_Select_Reactor_Handle_Set& set,
              int ops) override;

 private:
  enum Direction { kRead, kWrite, kException, kDirections };
  using Notifiers = std::array<QSocketNotifier*, kDirections>;

  /// Creates or drops the handle's notifiers to match the wait set.
  void followWaitSet(ACE_HANDLE handle);
  /// A notifier's activation: dispatches its handle and direction through the select reactor,
  /// unless the notifier no longer serves them.
  void activated(QSocketNotifier* notifier, Direction direction);
  /// The QTimer's time-out: expires the due timers.
  void timerDue();
  /// Sets the QTimer to the timer queue's earliest expiry, or stops it when none is queued.
  void armTimer();
  bool current(ACE_HANDLE handle, Direction direction, const QSocketNotifier* notifier) const;

  std::map<ACE_HANDLE, Notifiers> _notifiers;  // only handles with a bit in the wait set
  QTimer _timer;
};
