#include "testsupport/WaitingThread.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace testsupport {
namespace {

// The state letter of the thread in /proc ('R', 'S', 'D', ...), or 0 when it has gone.
char stateOf(uint32_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream text;
  text << stat.rdbuf();
  const std::string line = text.str();
  // The name in brackets may hold blanks and brackets: the state follows the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  return line[close + 2];
}

}  // namespace

WaitingThread::WaitingThread(std::function<void()> body)
    : _thread([this, body = std::move(body)] {
        _tid = static_cast<uint32_t>(::gettid());
        body();
        _done = true;
      }) {}

WaitingThread::~WaitingThread() { join(); }

bool WaitingThread::blocks() const {
  while (_tid == 0) std::this_thread::yield();
  for (;;) {
    if (_done) return false;
    const char state = stateOf(_tid);
    if (state == 'S') return true;
    if (state == 0) return false;
    std::this_thread::yield();
  }
}

void WaitingThread::join() {
  if (_thread.joinable()) _thread.join();
}

}  // namespace testsupport
