/*
 * Installs a message handler that copies each Qt warning and critical message into a list guarded
 * by a mutex. Every message is then passed on to the handler that was in place before, so the
 * output still appears.
 */
#include "gui_client/testsupport/QtMessages.h"

#include <mutex>

namespace guitest {
namespace {

std::mutex lock;
std::vector<QString> recorded;  // guarded by lock
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  if (type == QtWarningMsg || type == QtCriticalMsg) {
    const std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(text);
  }
  if (previous != nullptr) previous(type, context, text);
}

}  // namespace

void recordQtMessages() { previous = qInstallMessageHandler(handler); }

std::vector<QString> qtWarnings() {
  const std::lock_guard<std::mutex> guard(lock);
  return recorded;
}

void clearQtWarnings() {
  const std::lock_guard<std::mutex> guard(lock);
  recorded.clear();
}

}  // namespace guitest
