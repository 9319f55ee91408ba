/*
 * Both waits run a nested QEventLoop; waitFor also polls the condition every 5 ms and quits early
 * once it holds.
 */
#include "gui_client/testsupport/WaitFor.h"

#include <QEventLoop>
#include <QTimer>

namespace guitest {

::testing::AssertionResult waitFor(const std::function<bool()>& condition,
                                   std::chrono::milliseconds within, const std::string& what) {
  // A condition that already holds skips the loop, so no events are dispatched.
  if (!condition()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (condition()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(static_cast<int>(within.count()));
    loop.exec();
  }
  // Checked again, so a condition that became true at the deadline still counts.
  if (condition()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << " did not happen within " << within.count() << " ms";
}

void runEventLoop(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace guitest
